// The note templates of the chooser, made by the core for the user's day.
import { invoke } from "@/lib/bridge";
import { isObject } from "@/lib/check";

export interface NoteTemplate {
  id: string;
  name: string;
  description: string;
  title: string;
  body: string;
}

function localDay(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

function template(value: unknown): NoteTemplate | null {
  if (!isObject(value)) return null;
  const { id, name, description, title, body } = value;
  if ([id, name, description, title, body].some((v) => typeof v !== "string")) return null;
  return { id, name, description, title, body } as NoteTemplate;
}

export async function noteTemplates(now = new Date()): Promise<NoteTemplate[]> {
  const list = await invoke<unknown>("plugin:notes|noteTemplates", { today: localDay(now) });
  return Array.isArray(list) ? list.map(template).filter((t): t is NoteTemplate => t !== null) : [];
}
