// "Tâches non planifiées": the open tasks without a due date, draggable onto the calendar grid. The
// core answers them a page at a time (last edited first); "Afficher plus" asks for the next page.
import { Draggable } from "@fullcalendar/interaction";
import { GripVertical } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";

import { taskOperations, type Task, type TaskQuery } from "@/planning/use-task-store";
import { useStoreWindow } from "@/store/window-query";

// Blanks, non-breaking and zero-width spaces do not make a title: such a task cannot be dragged.
const invisible = /[\s\u00a0\u200b-\u200d\u2060\ufeff]/g;
const titled = (t: Task) => t.title.replace(invisible, "").length > 0;
const page = 100;
const most = 2000;

const badge: Record<string, string> = {
  low: "bg-blue-100 text-blue-800",
  medium: "bg-yellow-100 text-yellow-800",
  high: "bg-red-100 text-red-800",
};

export function UnscheduledPanel({ onDragStart }: { onDragStart?: () => void }) {
  const [limit, setLimit] = useState(page);
  const request = useMemo<TaskQuery>(() => ({ scheduled: false, status: "not-done", limit }), [limit]);
  const { rows, total } = useStoreWindow<Task, TaskQuery>("tasks", taskOperations.queryTasks, request);
  const shown = useMemo(() => rows.filter(titled), [rows]);
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!ref.current) return;
    const draggable = new Draggable(ref.current, {
      itemSelector: "[data-task-id]",
      eventData: (el) => ({ title: el.getAttribute("data-title") ?? "", create: false }),
    });
    return () => draggable.destroy();
  }, []);

  return (
    <section aria-label="Tâches non planifiées" className="space-y-2">
      <h2 className="flex items-center gap-2 text-sm font-semibold">
        Tâches non planifiées
        <span className="bg-muted px-2 text-xs" data-unscheduled-count={total}>{total}</span>
      </h2>
      <div ref={ref} className="space-y-1">
        {shown.length === 0 ? (
          <div className="text-center text-sm text-muted-foreground">
            <p>Aucune tâche non planifiée</p>
            <p className="text-xs">Glissez des tâches ici depuis le calendrier</p>
          </div>
        ) : (
          shown.map((t) => (
            <div
              key={t.id}
              data-task-id={t.id}
              data-title={t.title.trim()}
              onMouseDown={onDragStart}
              onPointerDown={(e) => e.currentTarget.classList.add("opacity-50")}
              onPointerUp={(e) => e.currentTarget.classList.remove("opacity-50")}
              className="flex cursor-grab items-center gap-2 border bg-card p-2 text-sm"
            >
              <GripVertical aria-hidden className="h-4 w-4 text-muted-foreground" />
              <span className="flex-1 truncate">{t.title.trim()}</span>
              {t.priority ? <span className={`px-1.5 text-xs ${badge[t.priority] ?? ""}`}>{t.priority}</span> : null}
            </div>
          ))
        )}
      </div>
      {total > rows.length && limit < most ? (
        <button type="button" className="w-full border p-1 text-xs hover:bg-accent" onClick={() => setLimit((n) => Math.min(most, n + page))}>
          {`Afficher plus (${total - rows.length} autres)`}
        </button>
      ) : null}
    </section>
  );
}
