// useBoardStore: the boards store of the core, mirrored. Boards are the list; the columns of the
// current board and the current board's id come along as extras. Operations are plugin:boards|* calls.
import { invoke } from "@/lib/bridge";
import { createMirror, useMirror, type StoreState } from "@/store/mirror";

export type TemplateType = "scrum" | "kanban" | "custom";
export interface Board {
  id: string;
  user_id: string;
  title: string;
  description?: string | null;
  color: string;
  is_default: boolean;
  template_type?: TemplateType | null;
  created_at: string;
  updated_at: string;
  version: number;
  synced: boolean;
  deleted_at?: string | null;
}
export interface BoardColumn {
  id: string;
  board_id: string;
  user_id: string;
  title: string;
  position: number;
  color: string;
  wip_limit?: number | null;
  is_done_column: boolean;
  created_at: string;
  updated_at: string;
  version: number;
  synced: boolean;
  deleted_at?: string | null;
}
export interface ColumnCount {
  columnId: string;
  title: string;
  color: string;
  count: number;
}
export interface BoardMetrics {
  totalTasks: number;
  completedTasks: number;
  inProgressTasks: number;
  avgCycleTimeHours: number | null;
  avgLeadTimeHours: number | null;
  throughput: number;
  wipViolations: (ColumnCount & { wipLimit: number })[];
  columnDistribution: ColumnCount[];
}
export type ExportFormat = "image" | "pdf" | "json" | "csv" | "markdown";
export interface ExportedFile {
  fileName: string;
  mimeType: string;
  /** The file's bytes, base64. */
  data: string;
}

type BoardState = StoreState<Board> & { columns?: BoardColumn[]; currentBoardId?: string | null };

const mirror = createMirror<Board>("boards");

export type NewBoard = Partial<Pick<Board, "title" | "description" | "color" | "is_default" | "template_type">>;
export type NewColumn = { board_id: string } & Partial<Pick<BoardColumn, "title" | "color" | "wip_limit" | "is_done_column" | "position">>;

export const boardOperations = {
  fetchBoards: () => invoke<null>("plugin:boards|fetchBoards"),
  createBoard: (board: NewBoard) => invoke<Board>("plugin:boards|createBoard", { board }),
  updateBoard: (id: string, changes: NewBoard) => invoke<Board>("plugin:boards|updateBoard", { id, changes }),
  deleteBoard: (id: string) => invoke<null>("plugin:boards|deleteBoard", { id }),
  setCurrentBoard: (id: string | null) => invoke<null>("plugin:boards|setCurrentBoard", { id }),
  fetchColumns: (boardId: string) => invoke<null>("plugin:boards|fetchColumns", { boardId }),
  createColumn: (column: NewColumn) => invoke<BoardColumn>("plugin:boards|createColumn", { column }),
  updateColumn: (id: string, changes: Partial<NewColumn>) => invoke<BoardColumn>("plugin:boards|updateColumn", { id, changes }),
  deleteColumn: (id: string) => invoke<null>("plugin:boards|deleteColumn", { id }),
  createFromTemplate: (templateId: TemplateType, title?: string) =>
    invoke<Board>("plugin:boards|createFromTemplate", { templateId, ...(title ? { title } : {}) }),
  getBoardMetrics: (boardId: string) => invoke<BoardMetrics>("plugin:boards|getBoardMetrics", { boardId }),
  /** Drops a card into a column; `orderedIds` is the column's new order when dropped on a card. */
  moveTask: (taskId: string, columnId: string, orderedIds?: string[]) =>
    invoke<null>("plugin:boards|moveTask", { taskId, columnId, ...(orderedIds ? { orderedIds } : {}) }),
  syncBoards: () => invoke<null>("plugin:boards|syncBoards"),
  exportBoard: (boardId: string, format: ExportFormat) =>
    invoke<ExportedFile>("plugin:boards|exportBoard", { boardId, format, utcOffsetMinutes: -new Date().getTimezoneOffset() }),
};

const none: BoardColumn[] = [];

export function useBoardStore<S>(
  select: (state: BoardState & { boards: Board[]; columns: BoardColumn[]; currentBoardId: string | null }) => S,
): S {
  return useMirror(mirror, (s) => {
    const b = s as BoardState;
    return select({ ...b, boards: b.list, columns: b.columns ?? none, currentBoardId: b.currentBoardId ?? null });
  });
}
