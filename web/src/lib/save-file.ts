// Saving a file the core made for the user: on the desktop through the system's save dialog
// (plugin:dialog|saveFile), in a browser as a download under its name.
import { invoke, isDesktop } from "./bridge";

/** Resolves to false when the user cancelled the save dialog. */
export async function saveTextFile(name: string, mediaType: string, text: string): Promise<boolean> {
  if (isDesktop()) {
    const path = await invoke<string | null>("plugin:dialog|saveFile", { defaultName: name, contents: text });
    return path !== null;
  }
  const url = URL.createObjectURL(new Blob([text], { type: mediaType }));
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
