// The task form's link to a GitHub or GitLab item: an "add" button, the editing field, or the
// linked item's card with edit and remove. The core decides what is a recognised link.
import { Github, Pencil, X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";

import { Button } from "@/ui/button";

import { gitLinks } from "./git-links-bridge";
import { GitHubLinkPreview } from "./github-link-preview";

export interface GitLinkEditorProps {
  value: string | null;
  onChange: (url: string | null) => void;
}

const invalidLink = "Saisissez l'adresse d'un ticket ou d'une pull/merge request GitHub ou GitLab";

// Its controls are secondary: the form's own submit is the one primary button, and these only
// keep or drop the link inside the form (nothing is saved until the form is).
export function GitLinkEditor({ value, onChange }: GitLinkEditorProps) {
  const [editing, setEditing] = useState(!value);
  const [text, setText] = useState(value ?? "");
  const [error, setError] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const field = useRef<HTMLInputElement>(null);

  // Escape in the field cancels the link only: marked before the dialog around the form sees it
  // (the dialog listens on the document while capturing), so the form stays open.
  useEffect(() => {
    if (!editing) return;
    const mark = (e: globalThis.KeyboardEvent) => {
      if (e.key === "Escape" && e.target === field.current) e.preventDefault();
    };
    window.addEventListener("keydown", mark, true);
    return () => window.removeEventListener("keydown", mark, true);
  }, [editing]);

  const save = async () => {
    const url = text.trim();
    if (!url) {
      onChange(null);
      setEditing(false);
      setError(null);
      return;
    }
    setChecking(true);
    try {
      if (await gitLinks.isValidGitUrl(url)) {
        onChange(url);
        setText(url);
        setEditing(false);
        setError(null);
      } else {
        setError(invalidLink);
      }
    } catch {
      setError(invalidLink);
    } finally {
      setChecking(false);
    }
  };
  const cancel = () => {
    setText(value ?? "");
    setError(null);
    setEditing(false);
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    // The editor sits inside the task form: its keys must not submit or close the form.
    if (e.key === "Enter") {
      e.preventDefault();
      void save();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      cancel();
    }
  };

  if (editing) {
    return (
      <div data-git-link-editor="editing" className="space-y-2">
        <label htmlFor="task-git" className="flex items-center gap-2 text-sm font-medium">
          <Github className="h-4 w-4" aria-hidden="true" />
          Lien GitHub/GitLab
        </label>
        <input
          ref={field}
          id="task-git"
          type="url"
          autoFocus={Boolean(value)}
          className={`flex h-9 w-full border bg-background px-3 py-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring ${error ? "border-red-500" : "border-input"}`}
          placeholder="https://github.com/owner/repo/issues/123"
          value={text}
          aria-invalid={error ? true : undefined}
          onChange={(e) => {
            setText(e.target.value);
            setError(null);
          }}
          onKeyDown={onKey}
        />
        {error ? <p className="text-sm text-red-600">{error}</p> : null}
        <div className="flex gap-2">
          <Button fit type="button" variant="outline" disabled={checking} onClick={() => void save()}>Valider le lien</Button>
          <Button fit type="button" variant="ghost" onClick={cancel}>{value ? "Annuler la modification" : "Ne pas lier"}</Button>
        </div>
        <p className="text-xs text-muted-foreground">Tickets et pull requests GitHub, tickets et merge requests GitLab</p>
      </div>
    );
  }
  if (!value) {
    return (
      <Button fit type="button" variant="outline" onClick={() => { setText(""); setEditing(true); }}>
        <Github className="h-4 w-4" aria-hidden="true" />
        Ajouter un lien GitHub/GitLab
      </Button>
    );
  }
  return (
    <div data-git-link-editor="linked" className="space-y-2">
      <div className="flex items-center justify-between">
        <span className="text-sm font-medium">Ticket lié</span>
        <div className="flex gap-1">
          <button type="button" aria-label="Modifier le lien" className="p-1 hover:bg-accent" onClick={() => { setText(value); setEditing(true); }}>
            <Pencil className="h-4 w-4" />
          </button>
          <button type="button" aria-label="Retirer le lien" className="p-1 hover:bg-accent" onClick={() => { onChange(null); setText(""); }}>
            <X className="h-4 w-4" />
          </button>
        </div>
      </div>
      <GitHubLinkPreview url={value} />
    </div>
  );
}
