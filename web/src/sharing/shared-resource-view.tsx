// A note or task another user shared with the signed-in user, read from the backend (whose row
// rules decide who may read it), with its comment thread.
import { ArrowLeft } from "lucide-react";

import { CommentThread } from "./comment-thread";
import { permissionLevels } from "./share-dialog";
import type { ResourceType, SharedResource } from "./use-sharing-store";

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

export function SharedResourceView({ resourceType, shared, onBack }: { resourceType: ResourceType; shared: SharedResource; onBack: () => void }) {
  const r = shared.resource;
  const level = permissionLevels.find((l) => l.value === shared.permission);
  const body = resourceType === "note" ? text(r.content) : text(r.description);
  return (
    <main data-shared-resource={r.id} className="mx-auto flex min-h-full max-w-5xl flex-col gap-3 p-4 lg:p-6">
      <header className="flex items-center gap-2">
        <button type="button" title="Retour" aria-label="Retour" onClick={onBack} className="p-2 hover:bg-accent">
          <ArrowLeft className="h-5 w-5" aria-hidden="true" />
        </button>
        <h1 className="min-w-0 flex-1 truncate text-2xl font-bold">{text(r.title) || (resourceType === "note" ? "Sans titre" : "")}</h1>
        {level ? <span className="border px-2 py-0.5 text-xs" title={level.explanation}>{level.label}</span> : null}
      </header>
      <article className="border p-4 text-sm whitespace-pre-wrap">{body}</article>
      <CommentThread resourceType={resourceType} resourceId={r.id} />
    </main>
  );
}
