// Small labels shared by the card and the detail dialog.
import { CheckCircle2, Circle, Clock, Folder } from "lucide-react";

import { useFolderStore } from "@/notes/use-folder-store";
import { useTagStore } from "@/notes/use-tag-store";

import { TagBadge } from "../../notes/tags/tag-badge";
import type { TaskPriority, TaskStatus } from "../use-task-store";
import { priorityColors, priorityLabels, statusColors, statusLabels } from "./task-presentation";

const statusIcons = { todo: Circle, "in-progress": Clock, done: CheckCircle2 };

export function StatusBadge({ status }: { status: TaskStatus }) {
  const Icon = statusIcons[status];
  return (
    <span className={`inline-flex items-center gap-1 px-2 py-0.5 text-xs font-medium ${statusColors[status]}`}>
      <Icon className="h-3 w-3" aria-hidden="true" />
      {statusLabels[status]}
    </span>
  );
}

export function PriorityBadge({ priority, prefix = "" }: { priority: TaskPriority; prefix?: string }) {
  return <span className={`px-2 py-0.5 text-xs font-medium ${priorityColors[priority]}`}>{prefix}{priorityLabels[priority]}</span>;
}

const more = (n: number) => (n > 0 ? <span className="text-xs text-muted-foreground">+{n}</span> : null);

export function FolderBadges({ taskId, limit }: { taskId: string; limit: number }) {
  const ids = useFolderStore((s) => s.taskFolders[taskId]);
  return <LinkedFolderBadges ids={ids} limit={limit} />;
}

/** The live folders among `ids`, `limit` of them and "+N" for the rest. */
export function LinkedFolderBadges({ ids, limit, withIcon = false }: { ids: string[] | undefined; limit: number; withIcon?: boolean }) {
  const folders = useFolderStore((s) => s.folders);
  const named = (ids ?? []).map((id) => folders.find((f) => f.id === id && !f.deleted_at)).filter((f) => f !== undefined);
  if (named.length === 0) return null;
  return (
    <>
      {named.slice(0, limit).map((f) => (
        <span key={f.id} data-folder-badge={f.name} className="inline-flex items-center gap-1 border px-2 py-0.5 text-xs">
          {withIcon ? <Folder className="h-3 w-3" aria-hidden="true" /> : null}
          {f.name}
        </span>
      ))}
      {more(named.length - limit)}
    </>
  );
}

export function TaskTagBadges({ taskId, limit = Infinity }: { taskId: string; limit?: number }) {
  const ids = useTagStore((s) => s.taskTags[taskId]);
  return <LinkedTagBadges ids={ids} limit={limit} />;
}

/** The live tags among `ids` as small badges, `limit` of them and "+N" for the rest. */
export function LinkedTagBadges({ ids, limit = Infinity }: { ids: string[] | undefined; limit?: number }) {
  const tags = useTagStore((s) => s.tags);
  const found = (ids ?? []).map((id) => tags.find((t) => t.id === id && !t.deleted_at)).filter((t) => t !== undefined);
  return (
    <>
      {found.slice(0, limit).map((t) => <TagBadge key={t.id} tag={t} size="sm" />)}
      {Number.isFinite(limit) ? more(found.length - limit) : null}
    </>
  );
}
