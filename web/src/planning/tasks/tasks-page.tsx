// The tasks page: folder tree, filters, the windowed grid of cards, and task creation. The filters,
// the sort and the search are a query to the core, which answers the window of cards in sight.
import { Loader2, Plus, Sparkles } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";

import { messageOf } from "@/lib/bridge";
import { blockRequest, useColumns } from "@/lib/use-row-window";
import { useStoreWindow } from "@/store/window-query";
import { Button } from "@/ui/button";
import { Dialog, DialogContent } from "@/ui/dialog";
import { EmptyState } from "@/ui/empty-state";
import { toast } from "@/ui/toaster";
import { WindowedGrid } from "@/ui/windowed-grid";

import { timeBlockOperations } from "../../calendar/use-time-block-store";
import { FolderColumnPage } from "../../notes/folders/folder-column-page";
import { DateTimePicker } from "../recurrence/date-time-picker";
import { PrioritizationDialog } from "../task-ai/prioritization-dialog";
import { taskAi, toastAiFailure, usageLine, type PrioritizedTask } from "../task-ai/task-ai-bridge";
import { taskOperations, useTaskStore, type Task, type TaskQuery } from "../use-task-store";
import { TaskCard } from "./task-card";
import { TaskForm } from "./task-form";
import { TaskFromAddress } from "./task-from-address";
import { defaultFilter, taskQuery, thisMonth, thisWeek, type ListFilter, type PriorityFilter, type SortKey, type StatusTab } from "./task-list";
import { useTaskKeys } from "./use-task-keys";

const tabs: [StatusTab, string][] = [
  ["not-done", "Non terminé"],
  ["all", "Tous"],
  ["in-progress", "En cours"],
  ["todo", "À faire"],
  ["done", "Terminé"],
];
// Cards are asked for in blocks of this many, and a row of cards is first counted this tall.
const block = 48;
const rowEstimate = 240;
const selectClass = "h-9 border border-input bg-background px-2 text-sm";
const taskId = (t: Task) => t.id;
const renderCard = (t: Task) => <TaskCard task={t} />;

function Skeleton() {
  return (
    <div className="grid gap-4 md:grid-cols-2 lg:grid-cols-3" aria-busy="true">
      {Array.from({ length: 6 }, (_, i) => <div key={i} className="h-40 animate-pulse bg-muted" />)}
    </div>
  );
}

function TaskGrid({ filter, onCreate }: { filter: ListFilter; onCreate: () => void }) {
  const loading = useTaskStore((s) => s.loading);
  const columns = useColumns();
  const base = useMemo(() => taskQuery(filter), [filter]);
  const [range, setRange] = useState<[number, number]>([0, block]);
  const onRange = useCallback((first: number, last: number) => setRange((old) => (old[0] === first && old[1] === last ? old : [first, last])), []);
  const query = useMemo<TaskQuery>(() => ({ ...base, ...blockRequest(range[0], range[1], block) }), [base, range]);
  const shown = useStoreWindow<Task, TaskQuery>("tasks", taskOperations.queryTasks, query);
  // An empty answer: has this user any task at all? A brand-new user is invited to create one.
  const any = useStoreWindow<Task, TaskQuery>("tasks", taskOperations.queryTasks, shown.ready && shown.total === 0 ? { limit: 1 } : null);

  if (!shown.ready && shown.error !== null) {
    return (
      <EmptyState title="Impossible de charger les tâches" hint="Réessayez dans un instant.">
        <Button fit variant="outline" onClick={shown.retry}>Réessayer</Button>
      </EmptyState>
    );
  }
  if (!shown.ready || (shown.total === 0 && (!any.ready || (loading && any.total === 0)))) return <Skeleton />;
  if (shown.total === 0) {
    return any.total === 0 ? (
      <EmptyState title="Aucune tâche" hint="Commencez par créer votre première tâche pour organiser votre travail.">
        <Button fit onClick={onCreate}>
          <Plus className="h-4 w-4" aria-hidden="true" />
          Créer une tâche
        </Button>
      </EmptyState>
    ) : (
      <EmptyState title="Aucune tâche trouvée" hint="Essayez de modifier vos filtres ou votre recherche." />
    );
  }
  return (
    <WindowedGrid data-task-count={shown.total} aria-busy={shown.pending} total={shown.total} offset={shown.offset} rows={shown.rows} columns={columns}
      listKey={JSON.stringify(base)} estimate={rowEstimate} itemKey={taskId} renderItem={renderCard} onRange={onRange} />
  );
}

export function TasksPage() {
  useTaskKeys();
  const [search, setSearch] = useState("");
  const [tab, setTab] = useState<StatusTab>(defaultFilter.tab);
  const [priority, setPriority] = useState<PriorityFilter>("all");
  const [sort, setSort] = useState<SortKey>("date");
  const [folderId, setFolderId] = useState<string | null>(null);
  const [from, setFrom] = useState<Date | null>(null);
  const [to, setTo] = useState<Date | null>(null);
  const [creating, setCreating] = useState(false);
  const [analyzing, setAnalyzing] = useState(false);
  const [ranking, setRanking] = useState<{ suggestions: PrioritizedTask[]; strategy: string; tasks: Task[] } | null>(null);

  const prioritize = async () => {
    if (analyzing) return;
    setAnalyzing(true);
    try {
      const open = await taskOperations.queryTasks({ status: "not-done", limit: 1 }).catch((e: unknown) => {
        toast.error(messageOf(e));
        return null;
      });
      if (open === null) return;
      if (open.total === 0) {
        toast.error("No tasks to prioritize", { description: "Create some tasks first." });
        return;
      }
      const r = await taskAi.prioritize();
      const tasks = await taskOperations.getTasks(r.prioritized_tasks.map((s) => s.id));
      setRanking({ suggestions: r.prioritized_tasks, strategy: r.overall_strategy, tasks });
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
    // The cards show the time blocks booked for their task.
    void timeBlockOperations.fetchTimeBlocks().catch(() => undefined);
  }, []);

  const filter: ListFilter = useMemo(() => ({ search, tab, priority, sort, folderId, from, to }), [search, tab, priority, sort, folderId, from, to]);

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

        <TaskGrid filter={filter} onCreate={() => setCreating(true)} />

      <PrioritizationDialog
        open={ranking !== null}
        onOpenChange={(o) => !o && setRanking(null)}
        suggestions={ranking?.suggestions ?? []}
        strategy={ranking?.strategy ?? ""}
        tasks={ranking?.tasks ?? []}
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
