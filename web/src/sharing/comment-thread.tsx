// CommentThread: the comments of one note or task, oldest first, with a form to add one and, on
// the author's own comments, edit and delete. Mentions ("@ann") are resolved by the core among
// the people of the resource.
import { Loader2, Pencil, Trash2 } from "lucide-react";
import { Fragment, useEffect, useMemo, useState } from "react";

import { getUser } from "@/lib/auth-bridge";
import { Button } from "@/ui/button";
import { ConfirmDeleteDialog } from "@/ui/confirm-delete-dialog";

import { Initials, useProfile } from "./person";
import { timeAgo } from "./time-ago";
import { commentOperations, useCommentStore, type Comment, type ResourceType } from "./use-sharing-store";

const textAreaClass = "w-full border border-input bg-background p-2 text-sm";

/** The text with its line breaks, every "@word" in the accent colour. */
function CommentText({ text }: { text: string }) {
  const parts = text.split(/(@[A-Za-z0-9_]+)/g);
  return (
    <p className="text-sm whitespace-pre-wrap">
      {parts.map((part, i) => (/^@[A-Za-z0-9_]+$/.test(part) ? <span key={i} className="font-medium text-primary" data-mention>{part}</span> : <Fragment key={i}>{part}</Fragment>))}
    </p>
  );
}

function CommentRow({ comment, mine }: { comment: Comment; mine: boolean }) {
  const author = useProfile(comment.user_id);
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(comment.content);
  const [deleting, setDeleting] = useState(false);
  if (author === undefined) return <li className="py-2 text-sm text-muted-foreground">Chargement...</li>;
  if (author === null) return null;
  const save = async () => {
    try {
      await commentOperations.updateComment(comment.id, draft.trim());
      setEditing(false);
    } catch {
      // The text stays in the editor.
    }
  };
  return (
    <li data-comment={comment.id} className="flex gap-2 py-2">
      <Initials email={author.email} />
      <div className="min-w-0 flex-1 space-y-1">
        <div className="flex items-center justify-between gap-2">
          <p className="text-xs">
            <span className="font-medium">{author.full_name || author.email}</span>{" "}
            <span className="text-muted-foreground">{timeAgo(comment.created_at, "fr")}{comment.is_edited ? " (modifié)" : ""}</span>
          </p>
          {mine && !editing ? (
            <span className="flex gap-1">
              <button type="button" aria-label="Modifier le commentaire" onClick={() => { setDraft(comment.content); setEditing(true); }} className="p-1 hover:bg-accent">
                <Pencil className="h-3 w-3" aria-hidden="true" />
              </button>
              <button type="button" aria-label="Supprimer le commentaire" onClick={() => setDeleting(true)} className="p-1 text-red-600 hover:bg-accent">
                <Trash2 className="h-3 w-3" aria-hidden="true" />
              </button>
            </span>
          ) : null}
        </div>
        {editing ? (
          <div className="space-y-1">
            <textarea aria-label="Modifier le commentaire" rows={3} value={draft} onChange={(e) => setDraft(e.target.value)} className={textAreaClass} />
            <div className="flex gap-2">
              <Button fit variant="outline" onClick={() => setEditing(false)}>Annuler</Button>
              <Button fit disabled={draft.trim() === ""} onClick={() => void save()}>Enregistrer</Button>
            </div>
          </div>
        ) : (
          <CommentText text={comment.content} />
        )}
      </div>
      <ConfirmDeleteDialog title="Supprimer le commentaire ?" question="Cette action est irréversible. Le commentaire sera supprimé définitivement."
        open={deleting} onOpenChange={setDeleting} onConfirm={() => commentOperations.deleteComment(comment.id)} />
    </li>
  );
}

export function CommentThread({ resourceType, resourceId }: { resourceType: ResourceType; resourceId: string }) {
  const [userId, setUserId] = useState<string | null>(null);
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const all = useCommentStore((s) => s.comments);
  const loading = useCommentStore((s) => s.loading);
  const comments = useMemo(
    () => all.filter((c) => c.resource_type === resourceType && c.resource_id === resourceId)
      .sort((a, b) => (a.created_at < b.created_at ? -1 : a.created_at > b.created_at ? 1 : 0)),
    [all, resourceType, resourceId],
  );

  useEffect(() => {
    getUser().then(({ data }) => setUserId(data.user?.id ?? null), () => undefined);
    void commentOperations.fetchComments(resourceType, resourceId).catch(() => undefined);
  }, [resourceType, resourceId]);

  const send = async () => {
    const content = text.trim();
    if (!content) return;
    setSending(true);
    try {
      await commentOperations.addComment({ resource_type: resourceType, resource_id: resourceId, content });
      setText("");
    } catch {
      // The text stays for another try.
    } finally {
      setSending(false);
    }
  };

  return (
    <section data-comment-thread={resourceId} aria-label="Commentaires" className="space-y-3 border-t pt-3">
      <h3 className="text-sm font-semibold">{`Commentaires (${comments.length})`}</h3>
      <div className="space-y-2">
        <textarea aria-label="Ajouter un commentaire..." placeholder="Ajouter un commentaire..." rows={3} disabled={sending} value={text}
          onChange={(e) => setText(e.target.value)} className={textAreaClass} />
        <Button fit disabled={sending || text.trim() === ""} onClick={() => void send()}>{sending ? "Envoi..." : "Commenter"}</Button>
      </div>
      {loading && comments.length === 0 ? (
        <div className="flex justify-center py-4"><Loader2 className="h-5 w-5 animate-spin" aria-label="Chargement" /></div>
      ) : comments.length === 0 ? (
        <div className="py-4 text-center text-sm text-muted-foreground">
          <p>Aucun commentaire pour le moment</p>
          <p>Soyez le premier à commenter!</p>
        </div>
      ) : (
        <ul className="divide-y">{comments.map((c) => <CommentRow key={c.id} comment={c} mine={c.user_id === userId} />)}</ul>
      )}
    </section>
  );
}
