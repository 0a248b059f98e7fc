// What a semantic search found: the summary line, the three tabs and the list of matches.
import { CheckSquare, FileText } from "lucide-react";
import { useState } from "react";

import type { MatchTone, SearchMatch, SearchResult } from "../embeddings-bridge";

const toneText: Record<MatchTone, string> = {
  green: "text-green-600",
  blue: "text-blue-600",
  yellow: "text-yellow-600",
  grey: "text-gray-500",
};

const shownTags = 3;

function MatchItem({ match, onChoose }: { match: SearchMatch; onChoose: (match: SearchMatch) => void }) {
  const Icon = match.resourceType === "note" ? FileText : CheckSquare;
  const text = match.resourceType === "note" ? match.content : match.description;
  const extra = match.tags.length - shownTags;
  return (
    <li>
      <button
        type="button"
        onClick={() => onChoose(match)}
        data-testid="search-match"
        data-kind={match.resourceType}
        className="flex w-full items-start gap-3 border p-3 text-left hover:bg-accent"
      >
        <Icon className="mt-0.5 h-4 w-4 shrink-0 text-muted-foreground" aria-label={match.resourceType === "note" ? "Note" : "Task"} />
        <span className="min-w-0 flex-1 space-y-1">
          <span className="block truncate font-medium">{match.title}</span>
          {text ? <span className="line-clamp-2 block text-sm text-muted-foreground">{text}</span> : null}
          {match.tags.length > 0 ? (
            <span className="flex flex-wrap gap-1">
              {match.tags.slice(0, shownTags).map((tag, i) => (
                <span key={i} data-testid="match-tag" className="bg-muted px-1.5 text-xs">
                  {tag}
                </span>
              ))}
              {extra > 0 ? <span data-testid="match-tag" className="bg-muted px-1.5 text-xs">+{extra}</span> : null}
            </span>
          ) : null}
        </span>
        <span className="flex shrink-0 flex-col items-end gap-1">
          <span className={`text-sm font-semibold ${toneText[match.tone]}`} data-tone={match.tone}>
            {match.percent}%
          </span>
          <span className="border px-1.5 text-xs">{match.label}</span>
        </span>
      </button>
    </li>
  );
}

type Tab = "all" | "notes" | "tasks";

export function SearchResults({ result, onChoose }: { result: SearchResult; onChoose: (match: SearchMatch) => void }) {
  const [tab, setTab] = useState<Tab>("all");
  const tabs: { value: Tab; label: string; matches: SearchMatch[]; empty: string }[] = [
    { value: "all", label: `All (${result.totalResults})`, matches: result.all, empty: "" },
    { value: "notes", label: `Notes (${result.notes.length})`, matches: result.notes, empty: "No notes found" },
    { value: "tasks", label: `Tasks (${result.tasks.length})`, matches: result.tasks, empty: "No tasks found" },
  ];
  const current = tabs.find((t) => t.value === tab) ?? tabs[0]!;
  return (
    <div className="space-y-3">
      <div className="flex items-center gap-2 text-sm">
        <span>
          Found <strong>{result.totalResults}</strong> results
        </span>
        {result.cached ? <span className="border px-1.5 text-xs">Cached</span> : null}
        <span className="ml-auto text-muted-foreground">{result.tokensUsed} tokens used</span>
      </div>
      <div role="tablist" className="grid grid-cols-3 bg-muted p-1">
        {tabs.map((t) => (
          <button
            key={t.value}
            type="button"
            role="tab"
            aria-selected={t.value === tab}
            onClick={() => setTab(t.value)}
            className={`px-2 py-1 text-sm ${t.value === tab ? "bg-background shadow-sm" : ""}`}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" className="h-[400px] overflow-y-auto">
        {current.matches.length === 0 && current.empty ? (
          <p className="py-8 text-center text-sm text-muted-foreground">{current.empty}</p>
        ) : (
          <ul className="space-y-2">
            {current.matches.map((match) => (
              <MatchItem key={`${match.resourceType}:${match.id}`} match={match} onChoose={onChoose} />
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
