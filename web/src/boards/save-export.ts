// Hands an exported file to the user: the desktop asks where to save it (the host's save dialog),
// a browser downloads it.
import { invoke, isDesktop } from "@/lib/bridge";
import type { ExportedFile } from "@/store/use-board-store";

function bytesOf(base64: string): Uint8Array {
  const raw = atob(base64);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

/** True when the file was written (or handed to the browser); false when the user cancelled. */
export async function saveExport(file: ExportedFile): Promise<boolean> {
  if (isDesktop()) {
    const path = await invoke<string | null>("plugin:dialog|save", { defaultPath: file.fileName, data: file.data });
    return path !== null;
  }
  const url = URL.createObjectURL(new Blob([bytesOf(file.data)], { type: file.mimeType }));
  try {
    const a = document.createElement("a");
    a.href = url;
    a.download = file.fileName;
    document.body.appendChild(a);
    a.click();
    a.remove();
  } finally {
    // After the click has started the download.
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
  return true;
}
