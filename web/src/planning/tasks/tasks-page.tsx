// The tasks page: folder tree, filters, the windowed grid of cards, and task creation.
import { Loader2, Plus, Sparkles } from "lucide-react";
import { useEffect, useMemo, useState } from "react";

import { useFolderStore } from "@/notes/use-folder-store";
import { Button } from "@/ui/button";
import { Dialog, DialogContent } from "@/ui/dialog";
import { EmptyState } from "@/ui/empty-state";
import { toast } from "@/ui/toaster";

import { FolderColumnPage } from "../../notes/folders/folder-column-page";
import { DateTimePicker } from "../recurrence/date-time-picker";
import { PrioritizationDialog } from "../task-ai/prioritization-dialog";
import { taskAi, toastAiFailure, usageLine, type PrioritizedTask } from "../task-ai/task-ai-bridge";
import { taskOperations, useTaskStore } from "../use-task-store";
import { TaskCard } from "./task-card";
import { TaskForm } from "./task-form";
import { TaskFromAddress } from "./task-from-address";
import { defaultFilter, isFiltered, thisMonth, thisWeek, visibleTasks, type ListFilter, type PriorityFilter, type SortKey, type StatusTab } from "./task-list";
import { useTaskKeys } from "./use-task-keys";
import { useColumns, useWindow } from "./use-window";

const tabs: [StatusTab, string][] = [
  ["not-done", "Non terminé"],
  ["all", "Tous"],
  ["in-progress", "En cours"],
  ["todo", "À faire"],
  ["done", "Terminé"],
];
// Cards have one fixed height so that the grid can be windowed by arithmetic.
const rowHeight = 256;
const selectClass = "h-9 border border-input bg-background px-2 text-sm";

function TaskGrid({ filter }: { filter: ListFilter }) {
  const tasks = useTaskStore((s) => s.tasks);
  const shown = useMemo(() => visibleTasks(tasks, filter), [tasks, filter]);
  const columns = useColumns();
  const rows = Math.ceil(shown.length / columns);
  const { ref, first, last, totalHeight } = useWindow(rows, rowHeight);

  if (shown.length === 0) {
    const filtered = isFiltered(filter);
    return filtered ? (
      <EmptyState title="Aucune tâche trouvée" hint="Essayez de modifier vos filtres ou votre recherche." />
    ) : (
      <EmptyState title="Aucune tâche" hint="Commencez par créer votre première tâche pour organiser votre travail." />
    );
  }
  const cards = shown.slice(first * columns, last * columns);
  return (
    <div ref={ref} data-task-count={shown.length} style={{ height: totalHeight, position: "relative" }}>
      <div
        className="grid gap-4"
        style={{ position: "absolute", top: first * rowHeight, left: 0, right: 0, gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`, gridAutoRows: rowHeight - 16 }}
      >
        {cards.map((task) => <TaskCard key={task.id} task={task} />)}
      </div>
    </div>
  );
}

export function TasksPage() {
  useTaskKeys();
  const loading = useTaskStore((s) => s.loading);
  const taskFolders = useFolderStore((s) => s.taskFolders);
  const [search, setSearch] = useState("");
  const [tab, setTab] = useState<StatusTab>(defaultFilter.tab);
  const [priority, setPriority] = useState<PriorityFilter>("all");
  const [sort, setSort] = useState<SortKey>("date");
  const [folderId, setFolderId] = useState<string | null>(null);
  const [from, setFrom] = useState<Date | null>(null);
  const [to, setTo] = useState<Date | null>(null);
  const [creating, setCreating] = useState(false);
  const allTasks = useTaskStore((s) => s.tasks);
  const [analyzing, setAnalyzing] = useState(false);
  const [ranking, setRanking] = useState<{ suggestions: PrioritizedTask[]; strategy: string } | null>(null);

  const prioritize = async () => {
    if (analyzing) return;
    if (!allTasks.some((t) => (t.status ?? "todo") !== "done")) {
      toast.error("No tasks to prioritize", { description: "Create some tasks first." });
      return;
    }
    setAnalyzing(true);
    try {
      const r = await taskAi.prioritize();
      setRanking({ suggestions: r.prioritized_tasks, strategy: r.overall_strategy });
      const what = `Analyzed ${r.analyzed} tasks`;
      if (r.fromCache) toast.success("Prioritization loaded from cache", { description: what });
      else toast.success("Tasks prioritized successfully", { description: usageLine(what, r) });
    } catch (error) {
      toastAiFailure(error, "Failed to prioritize tasks");
    } finally {
      setAnalyzing(false);
    }
  };

  useEffect(() => {
    void taskOperations.fetchTasks().catch(() => undefined);
  }, []);

  const folderTaskIds = useMemo(() => {
    if (!folderId) return null;
    return new Set(Object.entries(taskFolders).filter(([, ids]) => ids.includes(folderId)).map(([id]) => id));
  }, [folderId, taskFolders]);
  const filter: ListFilter = useMemo(() => ({ search, tab, priority, sort, folderTaskIds, from, to }), [search, tab, priority, sort, folderTaskIds, from, to]);

  const setRange = ([a, b]: [Date, Date]) => {
    setFrom(a);
    setTo(b);
  };
  const today = () => {
    const now = new Date();
    setRange([now, now]);
  };

  return (
    <FolderColumnPage entityType="task" folderId={folderId} onSelectFolder={setFolderId} heading="Mes Tâches"
      subheading="Organisez et suivez vos tâches efficacement" actions={
        <div className="flex gap-2">
          <Button fit variant="outline" disabled={analyzing} onClick={() => void prioritize()}>
            {analyzing ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> : <Sparkles className="h-4 w-4" aria-hidden="true" />}
            {analyzing ? "Analyzing..." : "AI Prioritize"}
          </Button>
          <Button fit onClick={() => setCreating(true)}>
            <Plus className="h-4 w-4" aria-hidden="true" />
            Nouvelle tâche
          </Button>
        </div>
      }>
        <div className="space-y-3">
          <input type="search" aria-label="Rechercher une tâche..." placeholder="Rechercher une tâche..." value={search} onChange={(e) => setSearch(e.target.value)}
            className="h-9 w-full border border-input bg-background px-3 text-sm" />
          <div role="tablist" className="flex flex-wrap gap-1">
            {tabs.map(([value, label]) => (
              <button key={value} type="button" role="tab" aria-selected={tab === value} onClick={() => setTab(value)}
                className={`px-3 py-1.5 text-sm ${tab === value ? "bg-foreground text-background" : "border hover:bg-accent"}`}>
                {label}
              </button>
            ))}
          </div>
          <div className="flex flex-wrap items-end gap-2">
            <select aria-label="Priorité" className={selectClass} value={priority} onChange={(e) => setPriority(e.target.value as PriorityFilter)}>
              <option value="all">Toutes priorités</option>
              <option value="high">Haute</option>
              <option value="medium">Moyenne</option>
              <option value="low">Basse</option>
            </select>
            <select aria-label="Trier par" className={selectClass} value={sort} onChange={(e) => setSort(e.target.value as SortKey)}>
              <option value="date">Date (récent)</option>
              <option value="priority">Priorité</option>
              <option value="status">Statut</option>
            </select>
            <DateTimePicker label="Du" value={from?.toISOString() ?? null} max={to?.toISOString()} onChange={(v) => setFrom(v ? new Date(v) : null)} />
            <DateTimePicker label="Au" value={to?.toISOString() ?? null} min={from?.toISOString()} onChange={(v) => setTo(v ? new Date(v) : null)} />
            <Button fit variant="outline" onClick={today}>Aujourd'hui</Button>
            <Button fit variant="outline" onClick={() => setRange(thisWeek(new Date()))}>Cette semaine</Button>
            <Button fit variant="outline" onClick={() => setRange(thisMonth(new Date()))}>Ce mois</Button>
            {from || to ? <Button fit variant="ghost" onClick={() => { setFrom(null); setTo(null); }}>Effacer</Button> : null}
          </div>
        </div>

        {loading ? (
          <div className="grid gap-4 md:grid-cols-2 lg:grid-cols-3" aria-busy="true">
            {Array.from({ length: 6 }, (_, i) => <div key={i} className="h-40 animate-pulse bg-muted" />)}
          </div>
        ) : (
          <TaskGrid filter={filter} />
        )}

      <PrioritizationDialog
        open={ranking !== null}
        onOpenChange={(o) => !o && setRanking(null)}
        suggestions={ranking?.suggestions ?? []}
        strategy={ranking?.strategy ?? ""}
        tasks={allTasks}
      />
      <Dialog open={creating} onOpenChange={setCreating}>
        <DialogContent title="Créer une nouvelle tâche" description="Ajoutez une nouvelle tâche à votre liste de choses à faire." className="max-w-2xl">
          <TaskForm folderId={folderId} onSuccess={() => setCreating(false)} onCancel={() => setCreating(false)} />
        </DialogContent>
      </Dialog>
      <TaskFromAddress />
    </FolderColumnPage>
  );
}
