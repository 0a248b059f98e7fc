// BoardExportDialog: the five export formats of the current board. The core makes the file.
import { Braces, Download, FileImage, FileText, FileType, Loader2, Sheet } from "lucide-react";
import { useState } from "react";

import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";
import { toast } from "@/ui/toaster";

import { saveExport } from "./save-export";
import { boardOperations, useBoardStore, type ExportFormat } from "./use-board-store";

const choices: { format: ExportFormat; label: string; line: string; icon: typeof FileImage; done: string }[] = [
  { format: "image", label: "Image (PNG)", line: "Export as a high-quality image file", icon: FileImage, done: "Board exported as image" },
  { format: "pdf", label: "PDF Document", line: "Export as a PDF document for printing or sharing", icon: FileType, done: "Board exported as PDF" },
  { format: "json", label: "JSON Data", line: "Export structured data for backup or integration", icon: Braces, done: "Board exported as JSON" },
  { format: "csv", label: "CSV Spreadsheet", line: "Export tasks as a spreadsheet for Excel or Google Sheets", icon: Sheet, done: "Board exported as CSV" },
  { format: "markdown", label: "Markdown", line: "Export as Markdown document for documentation", icon: FileText, done: "Board exported as Markdown" },
];

export interface BoardExportDialogProps {
  open: boolean;
  onClose: () => void;
  boardId: string;
}

export function BoardExportDialog({ open, onClose, boardId }: BoardExportDialogProps) {
  const [format, setFormat] = useState<ExportFormat>("image");
  const [running, setRunning] = useState(false);
  const known = useBoardStore((s) => s.boards.some((b) => b.id === boardId));

  const run = async () => {
    if (!known) {
      toast.error("Board not found");
      return;
    }
    setRunning(true);
    try {
      const file = await boardOperations.exportBoard(boardId, format);
      if (await saveExport(file)) {
        toast.success(choices.find((c) => c.format === format)!.done);
        onClose();
      }
    } catch {
      toast.error("Failed to export board");
    } finally {
      setRunning(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={(o) => !o && !running && onClose()}>
      <DialogContent title={<span className="flex items-center gap-2"><Download className="h-5 w-5" aria-hidden="true" />Export Board</span>}
        description="Choose a format to export your Kanban board">
        <div role="radiogroup" aria-label="Export format" className="grid gap-2">
          {choices.map(({ format: f, label, line, icon: Icon }) => (
            <label key={f} className={`flex cursor-pointer items-start gap-3 border p-3 ${format === f ? "border-foreground bg-accent" : "hover:bg-accent"}`}>
              <input type="radio" name="board-export-format" value={f} checked={format === f} onChange={() => setFormat(f)} className="mt-1" />
              <Icon className="mt-0.5 h-5 w-5" aria-hidden="true" />
              <span>
                <span className="block text-sm font-medium">{label}</span>
                <span className="block text-xs text-muted-foreground">{line}</span>
              </span>
            </label>
          ))}
        </div>
        <DialogFooter>
          <Button fit variant="outline" disabled={running} onClick={onClose}>Cancel</Button>
          <Button fit disabled={running} onClick={() => void run()}>
            {running ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> : <Download className="h-4 w-4" aria-hidden="true" />}
            {running ? "Exporting..." : "Export"}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
