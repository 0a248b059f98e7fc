// The semantic search dialog: a query, where to look and how close a match must be, and what was
// found. The last result stays while the dialog is closed and opened again.
import { Search, Sparkles } from "lucide-react";
import { useEffect, useState, type KeyboardEvent } from "react";

import { navigate } from "@/lib/navigation";
import { Button } from "@/ui/button";
import { Dialog, DialogContent } from "@/ui/dialog";
import { Spinner } from "@/ui/spinner";
import { toast } from "@/ui/toaster";

import { embeddings, type ResourceFilter, type SearchMatch, type SearchResult } from "../embeddings-bridge";
import { SearchResults } from "./search-results";

const filters: { value: ResourceFilter; label: string }[] = [
  { value: "both", label: "Both" },
  { value: "note", label: "Notes" },
  { value: "task", label: "Tasks" },
];

const thresholds: { value: number; label: string }[] = [
  { value: 0.1, label: "Very Low (10%)" },
  { value: 0.2, label: "Low (20%)" },
  { value: 0.3, label: "Medium (30%)" },
  { value: 0.4, label: "Good (40%)" },
  { value: 0.5, label: "High (50%)" },
  { value: 0.6, label: "Very High (60%)" },
  { value: 0.7, label: "Excellent (70%)" },
];

export interface SemanticSearchDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

/** The pending count, asked again each time the dialog opens; a failure keeps the last one. */
function usePendingCount(open: boolean): number {
  const [pending, setPending] = useState(0);
  useEffect(() => {
    if (!open) return;
    let cancelled = false;
    embeddings.pending().then(
      (count) => !cancelled && setPending(count),
      () => undefined,
    );
    return () => {
      cancelled = true;
    };
  }, [open]);
  return pending;
}

function EmptyState({ pending }: { pending: number }) {
  return (
    <div className="flex flex-col items-center gap-2 py-12 text-center">
      <Sparkles className="h-10 w-10 text-muted-foreground/40" aria-hidden="true" />
      <p className="font-medium">Recherche Sémantique IA</p>
      <p className="text-sm text-muted-foreground">Recherchez par signification, pas seulement par mots-clés.</p>
      {pending > 0 ? (
        <p className="text-sm text-yellow-600">{pending} éléments en cours d'indexation. Réessayez dans un instant.</p>
      ) : null}
    </div>
  );
}

export function SemanticSearchDialog({ open, onOpenChange }: SemanticSearchDialogProps) {
  const [query, setQuery] = useState("");
  const [filter, setFilter] = useState<ResourceFilter>("both");
  const [threshold, setThreshold] = useState(0.3);
  const [result, setResult] = useState<SearchResult | null>(null);
  const [searching, setSearching] = useState(false);
  const pending = usePendingCount(open);

  const search = async () => {
    if (query.trim() === "" || searching) return;
    setSearching(true);
    try {
      setResult(await embeddings.search(query, filter, threshold));
    } catch (error) {
      const message = error instanceof Error && error.message ? error.message : "Erreur inconnue";
      toast.error("La recherche a échoué", { description: message });
    } finally {
      setSearching(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      void search();
    }
  };

  const choose = (match: SearchMatch) => {
    onOpenChange(false);
    navigate(`/${match.resourceType === "note" ? "notes" : "tasks"}?id=${encodeURIComponent(match.id)}`);
  };

  const title = (
    <span className="flex flex-wrap items-center gap-2">
      <Sparkles className="h-5 w-5" aria-hidden="true" />
      AI Semantic Search
      {pending > 0 ? (
        <span className="bg-yellow-100 px-2 text-xs font-normal text-yellow-800">{pending} embeddings en génération...</span>
      ) : null}
    </span>
  );

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent title={title} className="max-w-3xl">
        <div className="flex gap-2">
          <div className="relative flex-1">
            <Search className="absolute top-2.5 left-2.5 h-4 w-4 text-muted-foreground" aria-hidden="true" />
            <input
              value={query}
              onChange={(event) => setQuery(event.target.value)}
              onKeyDown={onKeyDown}
              placeholder="Describe what you're looking for... (e.g., 'project deadlines next week')"
              aria-label="Search query"
              className="h-9 w-full border bg-transparent pr-3 pl-8 text-sm outline-none focus:ring-1"
            />
          </div>
          <Button fit onClick={() => void search()} disabled={searching || query.trim() === ""}>
            {searching ? <Spinner /> : null}
            Search
          </Button>
        </div>
        <div className="flex flex-wrap items-center gap-2 text-sm">
          <span>Search in:</span>
          {filters.map((f) => (
            <Button
              key={f.value}
              fit
              variant={filter === f.value ? "default" : "outline"}
              aria-pressed={filter === f.value}
              onClick={() => setFilter(f.value)}
              className="h-8"
            >
              {f.label}
            </Button>
          ))}
          <label className="ml-auto flex items-center gap-2">
            Similarity:
            <select
              value={threshold}
              onChange={(event) => setThreshold(Number(event.target.value))}
              className="h-8 border bg-background px-2"
            >
              {thresholds.map((t) => (
                <option key={t.value} value={t.value}>
                  {t.label}
                </option>
              ))}
            </select>
          </label>
        </div>
        {result ? (
          <SearchResults result={result} onChoose={choose} />
        ) : searching ? null : (
          <EmptyState pending={pending} />
        )}
      </DialogContent>
    </Dialog>
  );
}
