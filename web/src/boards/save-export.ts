// Hands an exported board file to the user through the one save path.
import { saveFile } from "@/lib/save-file";

import type { ExportedFile } from "./use-board-store";

/** True when the file was written (or handed to the browser); false when the user cancelled. */
export function saveExport(file: ExportedFile): Promise<boolean> {
  return saveFile(file.fileName, file.mimeType, { base64: file.data });
}
