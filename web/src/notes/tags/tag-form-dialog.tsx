// Creating a tag or editing one: name, description, colour from the palette, favourite.
import { Check } from "lucide-react";
import { useState, type FormEvent } from "react";

import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";
import { useOpening } from "@/ui/use-opening";

import type { Tag } from "../use-tag-store";

export const tagColors = [
  "#ef4444", "#f97316", "#f59e0b", "#eab308", "#84cc16", "#22c55e", "#10b981", "#14b8a6", "#06b6d4",
  "#0ea5e9", "#3b82f6", "#6366f1", "#8b5cf6", "#a855f7", "#d946ef", "#ec4899", "#f43f5e",
];

export interface TagFields {
  name: string;
  description: string;
  color: string;
  is_favorite: boolean;
}

export const defaultTagFields: TagFields = { name: "", description: "", color: "#3b82f6", is_favorite: false };

export interface TagFormDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** The tag being edited; none to create one. */
  tag?: Tag | null;
  /** Saves; a rejection keeps the dialog open. */
  onSubmit: (fields: TagFields) => Promise<void>;
}

const inputClass = "w-full border border-input bg-background px-3 py-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring";

export function TagFormDialog({ open, onOpenChange, tag, onSubmit }: TagFormDialogProps) {
  const [fields, setFields] = useState<TagFields>(defaultTagFields);
  const [saving, setSaving] = useState(false);
  const editing = Boolean(tag);

  // Each opening starts from the tag being edited, or the defaults.
  useOpening(open, tag?.id, () =>
    setFields(tag ? { name: tag.name, description: tag.description ?? "", color: tag.color, is_favorite: tag.is_favorite } : defaultTagFields),
  );

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!fields.name.trim()) return;
    setSaving(true);
    try {
      await onSubmit({ ...fields, name: fields.name.trim(), description: fields.description.trim() });
      setFields(defaultTagFields);
      onOpenChange(false);
    } catch (error) {
      console.error("[Tags] cannot save the tag:", error);
    } finally {
      setSaving(false);
    }
  };

  const prefix = editing ? "edit-tag" : "new-tag";
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        title={editing ? "Edit Tag" : "Create New Tag"}
        description={editing ? "Update tag details" : "Create a new tag to organize your tasks and notes"}
      >
        <form onSubmit={(e) => void submit(e)} className="space-y-4">
          <div className="space-y-2">
            <label htmlFor={`${prefix}-name`} className="text-sm font-medium">
              Name *
            </label>
            <input id={`${prefix}-name`} value={fields.name} onChange={(e) => setFields({ ...fields, name: e.target.value })} placeholder="Enter tag name" className={inputClass} />
          </div>
          <div className="space-y-2">
            <label htmlFor={`${prefix}-description`} className="text-sm font-medium">
              Description
            </label>
            <textarea
              id={`${prefix}-description`}
              rows={2}
              value={fields.description}
              onChange={(e) => setFields({ ...fields, description: e.target.value })}
              placeholder="Optional description"
              className={inputClass}
            />
          </div>
          <fieldset className="space-y-2">
            <legend className="text-sm font-medium">Color</legend>
            <div className="flex flex-wrap gap-2">
              {tagColors.map((color) => (
                <button
                  key={color}
                  type="button"
                  aria-label={color}
                  aria-pressed={fields.color === color}
                  onClick={() => setFields({ ...fields, color })}
                  className="flex h-7 w-7 items-center justify-center border-2"
                  style={{ backgroundColor: color, borderColor: fields.color === color ? "var(--foreground)" : "transparent" }}
                >
                  {fields.color === color ? <Check className="h-4 w-4 text-white" aria-hidden="true" /> : null}
                </button>
              ))}
            </div>
          </fieldset>
          <label className="flex items-center gap-2 text-sm">
            <input type="checkbox" checked={fields.is_favorite} onChange={(e) => setFields({ ...fields, is_favorite: e.target.checked })} />
            Mark as favorite
          </label>
          <DialogFooter>
            <Button variant="outline" fit onClick={() => onOpenChange(false)} disabled={saving}>
              Cancel
            </Button>
            <Button type="submit" fit disabled={saving || !fields.name.trim()}>
              {editing ? "Save Changes" : "Create Tag"}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
