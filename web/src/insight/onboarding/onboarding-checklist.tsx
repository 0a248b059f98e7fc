// The getting-started checklist above the dashboard's heading, shown until every essential item
// is done or the user closes it. Items are marked only by its own buttons.
import { Calendar, CheckCircle2, FileText, FolderTree, Palette, Sparkles, X } from "lucide-react";
import type { ReactNode } from "react";

import { onboarding, useOnboarding, type ChecklistId, type ChecklistItem } from "./onboarding-store";

const ICONS: Record<ChecklistId, ReactNode> = {
  "create-first-task": <CheckCircle2 className="h-5 w-5" />,
  "create-first-note": <FileText className="h-5 w-5" />,
  "organize-with-folders": <FolderTree className="h-5 w-5" />,
  "try-ai-features": <Sparkles className="h-5 w-5" />,
  "setup-calendar": <Calendar className="h-5 w-5" />,
  "customize-theme": <Palette className="h-5 w-5" />,
};

function ChecklistRow({ item }: { item: ChecklistItem }) {
  return (
    <li className={`flex items-center gap-3 border p-3 ${item.completed ? "opacity-60" : ""}`} data-testid={`checklist-${item.id}`}>
      {item.completed ? <CheckCircle2 className="h-5 w-5 text-green-600" /> : <span className="text-muted-foreground">{ICONS[item.id]}</span>}
      <div className="min-w-0 flex-1">
        <p className={`text-sm font-medium ${item.completed ? "line-through" : ""}`}>{item.title}</p>
        <p className="text-xs text-muted-foreground">{item.description}</p>
      </div>
      {item.completed ? null : (
        <div className="flex gap-2">
          <button type="button" className="border px-2 py-1 text-xs hover:bg-accent" onClick={() => onboarding.completeChecklistItem(item.id)}>
            Mark Done
          </button>
          {item.optional ? (
            <button type="button" className="px-2 py-1 text-xs hover:bg-accent" onClick={() => onboarding.skipChecklistItem(item.id)}>
              Skip
            </button>
          ) : null}
        </div>
      )}
    </li>
  );
}

export function OnboardingChecklist() {
  const complete = useOnboarding((s) => s.isOnboardingComplete);
  const dismissedAt = useOnboarding((s) => s.dismissedAt);
  const checklist = useOnboarding((s) => s.checklist);
  if (complete || dismissedAt) return null;
  const done = checklist.filter((i) => i.completed).length;
  const percent = Math.round((done / checklist.length) * 100);
  return (
    <section aria-label="Getting Started with Brindle" className="space-y-4 border bg-card p-5 shadow-sm">
      <div className="flex items-start justify-between gap-2">
        <div>
          <h2 className="flex items-center gap-2 font-semibold">
            <Sparkles className="h-5 w-5 text-primary" /> Getting Started with Brindle
          </h2>
          <p className="text-sm text-muted-foreground">Complete these steps to get the most out of Brindle</p>
        </div>
        <button type="button" aria-label="Close" className="p-1 hover:bg-accent" onClick={onboarding.dismissOnboarding}>
          <X className="h-4 w-4" />
        </button>
      </div>
      <div className="space-y-1">
        <div className="flex justify-between text-sm">
          <span>
            {done} of {checklist.length} completed
          </span>
          <span>{percent}%</span>
        </div>
        <div className="h-2 w-full overflow-hidden rounded-full bg-muted">
          <div className="h-full bg-primary" style={{ width: `${percent}%` }} />
        </div>
      </div>
      <div className="space-y-2">
        <h3 className="text-sm font-semibold">Essential Steps</h3>
        <ul className="space-y-2">{checklist.filter((i) => !i.optional).map((i) => <ChecklistRow key={i.id} item={i} />)}</ul>
      </div>
      <div className="space-y-2">
        <h3 className="text-sm font-semibold">Optional (Recommended)</h3>
        <ul className="space-y-2">{checklist.filter((i) => i.optional).map((i) => <ChecklistRow key={i.id} item={i} />)}</ul>
      </div>
      <button type="button" className="text-sm text-muted-foreground hover:underline" onClick={onboarding.resetChecklist}>
        Reset Progress
      </button>
    </section>
  );
}
