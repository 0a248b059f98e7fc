// The /kanban page: board choice, the board view and its metrics, board settings, new boards and
// the export dialog.
import { Download, KanbanSquare, Loader2, Plus, Settings } from "lucide-react";
import { useEffect, useMemo, useState } from "react";

import { taskOperations } from "@/planning/use-task-store";
import { Button } from "@/ui/button";

import { BoardExportDialog } from "./board-export-dialog";
import { BoardMetricsView } from "./board-metrics";
import { BoardSettingsDialog } from "./board-settings-dialog";
import { columnsInOrder } from "./board-layout";
import { KanbanBoard } from "./kanban-board";
import { NewBoardDialog } from "./new-board-dialog";
import { boardOperations, useBoardStore } from "./use-board-store";

export function KanbanPage() {
  const boards = useBoardStore((s) => s.boards);
  const loading = useBoardStore((s) => s.loading);
  const currentId = useBoardStore((s) => s.currentBoardId);
  const allColumns = useBoardStore((s) => s.columns);
  const [fetched, setFetched] = useState(false);
  const [tab, setTab] = useState<"board" | "metrics">("board");
  const [creating, setCreating] = useState(false);
  const [settings, setSettings] = useState(false);
  const [exporting, setExporting] = useState(false);
  const board = boards.find((b) => b.id === currentId) ?? null;
  // One array while the columns stay the same, so the board view is not redrawn on every store flag.
  const columns = useMemo(() => (currentId ? columnsInOrder(allColumns, currentId) : []), [allColumns, currentId]);

  useEffect(() => {
    void Promise.all([boardOperations.fetchBoards(), taskOperations.fetchTasks()]).catch(() => undefined).finally(() => setFetched(true));
  }, []);
  // Once boards are listed and none is current: the default board, or else the first one.
  useEffect(() => {
    if (!fetched || board || boards.length === 0) return;
    const pick = boards.find((b) => b.is_default) ?? boards[0]!;
    void boardOperations.setCurrentBoard(pick.id).catch(() => undefined);
  }, [fetched, board, boards]);

  const header = (
    <header className="flex flex-wrap items-center gap-3">
      <KanbanSquare className="h-7 w-7" aria-hidden="true" />
      <div className="mr-auto">
        <h1 className="text-2xl font-bold">Kanban Board</h1>
        <p className="text-sm text-muted-foreground">Visualisez et gérez votre flux de travail</p>
      </div>
      {boards.length > 0 ? (
        <select aria-label="Sélectionner un board" value={currentId ?? ""} className="h-9 border border-input bg-background px-2 text-sm"
          onChange={(e) => void boardOperations.setCurrentBoard(e.target.value || null)}>
          {currentId ? null : <option value="">Sélectionner un board</option>}
          {boards.map((b) => <option key={b.id} value={b.id}>● {b.title}</option>)}
        </select>
      ) : null}
      <Button fit onClick={() => setCreating(true)}><Plus className="h-4 w-4" aria-hidden="true" />Nouveau board</Button>
      {board ? (
        <>
          <Button fit variant="outline" onClick={() => setSettings(true)}><Settings className="h-4 w-4" aria-hidden="true" />Paramètres</Button>
          <Button fit variant="outline" onClick={() => setExporting(true)}><Download className="h-4 w-4" aria-hidden="true" />Export</Button>
        </>
      ) : null}
    </header>
  );

  let body;
  if (boards.length === 0 && fetched && !loading) {
    body = (
      <div className="flex flex-col items-center gap-3 py-16 text-center">
        <KanbanSquare className="h-16 w-16 text-muted-foreground" aria-hidden="true" />
        <h2 className="text-xl font-semibold">Aucun board Kanban</h2>
        <p className="text-sm text-muted-foreground">Créez votre premier board pour organiser vos tâches visuellement</p>
        <Button fit onClick={() => setCreating(true)}>Créer un board</Button>
      </div>
    );
  } else if (!fetched) {
    body = <Loader2 className="mx-auto h-6 w-6 animate-spin" aria-label="Chargement" />;
  } else if (!board) {
    body = <p className="py-16 text-center text-sm text-muted-foreground">Sélectionnez un board</p>;
  } else {
    body = (
      <>
        <div className="flex items-center gap-2 text-sm">
          <span className="h-3 w-3 rounded-full" style={{ backgroundColor: board.color }} aria-hidden="true" />
          <span className="text-muted-foreground">{board.description || "Aucune description"}</span>
          {board.template_type ? <span className="border px-1.5 text-xs">{board.template_type}</span> : null}
        </div>
        <div role="tablist" className="flex gap-1">
          {(["board", "metrics"] as const).map((t) => (
            <button key={t} type="button" role="tab" aria-selected={tab === t} onClick={() => setTab(t)}
              className={`px-3 py-1.5 text-sm ${tab === t ? "bg-foreground text-background" : "border"}`}>{t === "board" ? "Board" : "Métriques"}</button>
          ))}
        </div>
        {tab === "board" ? (
          <div id="kanban-board-export"><KanbanBoard key={board.id} board={board} columns={columns} /></div>
        ) : (
          <BoardMetricsView boardId={board.id} />
        )}
      </>
    );
  }

  return (
    <main className="space-y-4 p-6">
      {header}
      {body}
      {creating ? <NewBoardDialog open onClose={() => setCreating(false)} /> : null}
      {settings && board ? <BoardSettingsDialog board={board} columns={columns} onClose={() => setSettings(false)} /> : null}
      {exporting && board ? <BoardExportDialog open boardId={board.id} onClose={() => setExporting(false)} /> : null}
    </main>
  );
}
