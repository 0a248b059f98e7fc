// `/tasks?id=<task id>` (the notification centre's links) opens that task: the user's own in its
// detail dialog, or one someone shared with them, read from the backend, with its comments.
import { useEffect, useMemo, useState } from "react";

import { queryParam } from "@/lib/navigation";
import { SharedResourceView } from "@/sharing/shared-resource-view";
import { useStoreRecords } from "@/store/window-query";
import { shareOperations, type SharedResource } from "@/sharing/use-sharing-store";
import { Dialog, DialogContent } from "@/ui/dialog";

import { taskOperations, useTaskStore } from "../use-task-store";
import { TaskDetailDialog } from "./task-detail-dialog";

export function TaskFromAddress() {
  const [id, setId] = useState<string | null>(() => queryParam("id"));
  const ids = useMemo(() => (id ? [id] : []), [id]);
  const { records, ready } = useStoreRecords("tasks", taskOperations.getTasks, ids);
  // Not the user's own (yet): wait for the answer and for a pull under way, which may bring it.
  const loading = useTaskStore((s) => s.loading) || !ready;
  const own = records.find((t) => t.id === id) ?? null;
  const [shared, setShared] = useState<SharedResource | null>(null);

  useEffect(() => {
    if (!id || own || loading) return;
    let live = true;
    shareOperations.getSharedResource("task", id).then(
      (r) => live && setShared(r && r.permission !== "owner" ? r : null),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [id, own, loading]);

  const close = (open: boolean) => {
    if (open) return;
    setId(null);
    setShared(null);
  };
  if (!id) return null;
  if (own) return <TaskDetailDialog task={own} open onOpenChange={close} />;
  if (!shared) return null;
  return (
    <Dialog open onOpenChange={close}>
      <DialogContent title={typeof shared.resource.title === "string" ? shared.resource.title : "Tâche"} hideHeader className="max-w-2xl">
        <SharedResourceView resourceType="task" shared={shared} onBack={() => close(false)} />
      </DialogContent>
    </Dialog>
  );
}
