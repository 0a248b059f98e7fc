// A note or task another user shared with the signed-in user, read from the backend (whose row
// rules decide who may read it), with its comment thread. An 'admin' recipient may also share it
// on and delete it; nobody else is offered either (the backend refuses them anyway).
import { ArrowLeft, Share2, Trash2 } from "lucide-react";
import { useState } from "react";

import { BridgeError } from "@/lib/bridge";
import { ConfirmDeleteDialog } from "@/ui/confirm-delete-dialog";
import { toast } from "@/ui/toaster";

import { CommentThread } from "./comment-thread";
import { permissionLevels, ShareDialog } from "./share-dialog";
import { shareOperations, type ResourceType, type SharedResource } from "./use-sharing-store";

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** The sentence a refused deletion shows, by the core's error code. */
export function deletionRefusal(error: unknown, resourceType: ResourceType): string {
  const code = error instanceof BridgeError ? error.code : "";
  if (code === "forbidden")
    return `Seuls le propriétaire et les administrateurs du partage peuvent supprimer ${resourceType === "note" ? "cette note" : "cette tâche"}.`;
  if (code === "offline") return "La suppression d'un élément partagé demande une connexion.";
  return "Réessayez plus tard.";
}

export function SharedResourceView({ resourceType, shared, onBack }: { resourceType: ResourceType; shared: SharedResource; onBack: () => void }) {
  const r = shared.resource;
  const level = permissionLevels.find((l) => l.value === shared.permission);
  const body = resourceType === "note" ? text(r.content) : text(r.description);
  const title = text(r.title) || (resourceType === "note" ? "Sans titre" : "");
  const admin = shared.permission === "admin";
  const [sharing, setSharing] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const remove = async () => {
    try {
      await shareOperations.deleteSharedResource(resourceType, r.id);
    } catch (error) {
      toast.error("La suppression a échoué", { description: deletionRefusal(error, resourceType) });
      throw error;
    }
    toast.success(resourceType === "note" ? "Note supprimée" : "Tâche supprimée");
    onBack();
  };
  return (
    <main data-shared-resource={r.id} className="mx-auto flex min-h-full max-w-5xl flex-col gap-3 p-4 lg:p-6">
      <header className="flex items-center gap-2">
        <button type="button" title="Retour" aria-label="Retour" onClick={onBack} className="p-2 hover:bg-accent">
          <ArrowLeft className="h-5 w-5" aria-hidden="true" />
        </button>
        <h1 className="min-w-0 flex-1 truncate text-2xl font-bold">{title}</h1>
        {level ? <span className="border px-2 py-0.5 text-xs" title={level.explanation}>{level.label}</span> : null}
        {admin ? (
          <>
            <button type="button" title="Partager" aria-label="Partager" onClick={() => setSharing(true)} className="p-2 hover:bg-accent">
              <Share2 className="h-5 w-5" aria-hidden="true" />
            </button>
            <button type="button" title="Supprimer" aria-label="Supprimer" onClick={() => setConfirming(true)} className="p-2 text-red-600 hover:bg-accent">
              <Trash2 className="h-5 w-5" aria-hidden="true" />
            </button>
          </>
        ) : null}
      </header>
      <article className="border p-4 text-sm whitespace-pre-wrap">{body}</article>
      <CommentThread resourceType={resourceType} resourceId={r.id} />
      {admin ? (
        <>
          <ShareDialog open={sharing} onOpenChange={setSharing} resourceType={resourceType} resourceId={r.id} resourceTitle={title} />
          <ConfirmDeleteDialog
            title={resourceType === "note" ? "Supprimer la note" : "Supprimer la tâche"}
            question={`« ${title} » sera supprimée pour son propriétaire et pour toutes les personnes avec qui elle est partagée.`}
            open={confirming}
            onOpenChange={setConfirming}
            onConfirm={remove}
          />
        </>
      ) : null}
    </main>
  );
}
