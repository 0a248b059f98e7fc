// Saving a file the core made for the user: on the desktop through the system's save dialog
// (plugin:dialog|saveFile), in a browser as a download under its name. The one way pages save.
import { invoke, isDesktop } from "./bridge";

/** A text file, or bytes given as base64. */
export type SavedContent = { text: string } | { base64: string };

function bytesOf(base64: string): Uint8Array {
  const raw = atob(base64);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

/** Resolves to false when the user cancelled the save dialog. */
export async function saveFile(name: string, mediaType: string, content: SavedContent): Promise<boolean> {
  if (isDesktop()) {
    const args = "text" in content ? { defaultName: name, contents: content.text } : { defaultName: name, data: content.base64 };
    const path = await invoke<string | null>("plugin:dialog|saveFile", args);
    return path !== null;
  }
  const body = "text" in content ? content.text : bytesOf(content.base64);
  const url = URL.createObjectURL(new Blob([body], { type: mediaType }));
  try {
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    link.style.display = "none";
    document.body.appendChild(link);
    link.click();
    link.remove();
  } finally {
    // Revoked after the click has been handled, or the download may find nothing.
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
  return true;
}

/** A text file (see saveFile). */
export function saveTextFile(name: string, mediaType: string, text: string): Promise<boolean> {
  return saveFile(name, mediaType, { text });
}
