// The quick capture form: a title (focused), an optional description, one button. The task or
// note is created through its store in the core, online or not. After a save the fields are
// emptied and the title focused again, ready for the next one, unless a close action ends it.
import { X } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";

import { Button } from "@/ui/button";
import { toast } from "@/ui/toaster";

import { noteOperations } from "@/notes/use-note-store";

import { taskOperations } from "../use-task-store";

export type CaptureType = "task" | "note";

export interface CaptureFormProps {
  type: CaptureType;
  onClose?: () => void;
  onSubmit?: (values: { title: string; description: string; type: CaptureType }) => Promise<void>;
}

async function create(type: CaptureType, title: string, description: string): Promise<void> {
  if (type === "task") {
    await taskOperations.addTask({ title, description, status: "todo", priority: "medium", ai_generated: false, ai_prompts: [], tags: [] });
  } else {
    await noteOperations.addNote({ title, content: description, content_format: "markdown", tags: [] });
  }
}

export function CaptureForm({ type, onClose, onSubmit }: CaptureFormProps) {
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  const [saving, setSaving] = useState(false);
  const titleField = useRef<HTMLInputElement>(null);
  const word = type === "task" ? "Task" : "Note";

  useEffect(() => titleField.current?.focus(), []);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose?.();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const t = title.trim();
    if (!t) {
      titleField.current?.focus();
      return;
    }
    setSaving(true);
    try {
      if (onSubmit) await onSubmit({ title: t, description: description.trim(), type });
      else await create(type, t, description.trim());
      setTitle("");
      setDescription("");
      toast.success(`${word} created`);
      onClose?.();
    } catch {
      // The values stay for another try.
    } finally {
      setSaving(false);
      titleField.current?.focus();
    }
  };

  return (
    <form onSubmit={(e) => void submit(e)} className="w-full max-w-md space-y-4 border bg-card p-6 shadow-sm">
      <div className="flex items-center justify-between">
        <h1 className="text-xl font-semibold">Quick Capture {word}</h1>
        <button type="button" aria-label="Close" className="p-1 hover:bg-accent" onClick={() => onClose?.()}>
          <X className="h-4 w-4" />
        </button>
      </div>
      <label className="block space-y-1 text-sm">
        <span className="font-medium">{word} Title</span>
        <input ref={titleField} required disabled={saving} className="h-9 w-full border bg-background px-3" placeholder={`Enter ${type} title...`}
          value={title} onChange={(e) => setTitle(e.target.value)} />
      </label>
      <label className="block space-y-1 text-sm">
        <span className="font-medium">Description (optional)</span>
        <textarea rows={3} disabled={saving} className="w-full border bg-background px-3 py-2" placeholder="Add details..."
          value={description} onChange={(e) => setDescription(e.target.value)} />
      </label>
      <div className="flex gap-2">
        <Button type="submit" disabled={saving || !title.trim()}>{saving ? "Saving..." : `Create ${word}`}</Button>
        <Button variant="outline" disabled={saving} onClick={() => onClose?.()}>Cancel</Button>
      </div>
      <p className="text-center text-xs text-muted-foreground">Press Esc to close</p>
    </form>
  );
}
