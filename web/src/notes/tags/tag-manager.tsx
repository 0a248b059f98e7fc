// The tag page: every live tag as a card, with creating, editing, favouring and deleting.
import { Pencil, Plus, Star, Trash2 } from "lucide-react";
import { useEffect, useMemo, useState } from "react";

import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";

import { tagOperations, useTagStore, type Tag } from "../use-tag-store";
import { TagBadge } from "./tag-badge";
import { TagFormDialog, type TagFields } from "./tag-form-dialog";

function DeleteTagDialog({ tag, onClose }: { tag: Tag | null; onClose: () => void }) {
  const confirm = async () => {
    if (!tag) return;
    try {
      await tagOperations.deleteTag(tag.id);
      onClose();
    } catch (error) {
      console.error("[Tags] cannot delete the tag:", error);
    }
  };
  return (
    <Dialog open={tag !== null} onOpenChange={(open) => (open ? undefined : onClose())}>
      <DialogContent
        title="Delete Tag"
        description={`Are you sure you want to delete the tag "${tag?.name ?? ""}"? This will remove it from all tasks and notes. This action cannot be undone.`}
      >
        <DialogFooter>
          <Button variant="outline" fit onClick={onClose}>
            Cancel
          </Button>
          <Button fit className="bg-destructive text-destructive-foreground" onClick={() => void confirm()}>
            Delete
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function TagCard({ tag, onEdit, onDelete }: { tag: Tag; onEdit: () => void; onDelete: () => void }) {
  return (
    <article data-tag-card={tag.name} className="space-y-2 border bg-card p-4">
      <div className="flex items-center gap-2">
        <TagBadge tag={tag} size="md" showIcon />
        <div className="ml-auto flex items-center gap-1">
          <button
            type="button"
            aria-label={tag.is_favorite ? "Remove from favorites" : "Add to favorites"}
            aria-pressed={tag.is_favorite}
            onClick={() => void tagOperations.toggleFavorite(tag.id).catch((e: unknown) => console.error("[Tags] cannot change the favourite:", e))}
            className="p-1 hover:bg-accent"
          >
            <Star className={`h-4 w-4 ${tag.is_favorite ? "fill-yellow-400 text-yellow-400" : ""}`} />
          </button>
          <button type="button" aria-label="Edit tag" onClick={onEdit} className="p-1 hover:bg-accent">
            <Pencil className="h-4 w-4" />
          </button>
          <button type="button" aria-label="Delete tag" onClick={onDelete} className="p-1 text-red-600 hover:bg-accent">
            <Trash2 className="h-4 w-4" />
          </button>
        </div>
      </div>
      {tag.description ? <p className="text-sm text-muted-foreground">{tag.description}</p> : null}
      <p className="text-xs text-muted-foreground">Used {tag.usage_count} times</p>
      <p className="text-xs text-muted-foreground">{new Date(tag.created_at).toLocaleDateString()}</p>
    </article>
  );
}

export function TagManager() {
  const tags = useTagStore((s) => s.tags);
  const live = useMemo(() => tags.filter((tag) => !tag.deleted_at), [tags]);
  const [creating, setCreating] = useState(false);
  const [editing, setEditing] = useState<Tag | null>(null);
  const [deleting, setDeleting] = useState<Tag | null>(null);

  useEffect(() => {
    void tagOperations.fetchTags().catch(() => undefined);
  }, []);

  const create = async (fields: TagFields) => {
    await tagOperations.addTag({ ...fields, description: fields.description || undefined });
  };
  const update = async (fields: TagFields) => {
    if (editing) await tagOperations.updateTag(editing.id, { ...fields });
  };

  return (
    <main className="mx-auto max-w-6xl space-y-6 p-6">
      <div className="flex flex-wrap items-center justify-between gap-4">
        <div>
          <h1 className="text-3xl font-bold">Tag Management</h1>
          <p className="text-muted-foreground">Create and organize tags for your tasks and notes</p>
        </div>
        <Button fit onClick={() => setCreating(true)}>
          <Plus className="h-4 w-4" aria-hidden="true" />
          New Tag
        </Button>
      </div>
      {live.length === 0 ? (
        <p className="border border-dashed p-12 text-center text-muted-foreground">No tags yet. Create your first tag to get started!</p>
      ) : (
        <div className="grid gap-4 sm:grid-cols-2 lg:grid-cols-3">
          {live.map((tag) => (
            <TagCard key={tag.id} tag={tag} onEdit={() => setEditing(tag)} onDelete={() => setDeleting(tag)} />
          ))}
        </div>
      )}
      <TagFormDialog open={creating} onOpenChange={setCreating} onSubmit={create} />
      <TagFormDialog open={editing !== null} onOpenChange={(open) => (open ? undefined : setEditing(null))} tag={editing} onSubmit={update} />
      <DeleteTagDialog tag={deleting} onClose={() => setDeleting(null)} />
    </main>
  );
}
