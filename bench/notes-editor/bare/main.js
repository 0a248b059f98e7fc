// The floor of the notes-editor benchmark: the block editor the notes page uses, on its own, with
// the same options and style sheets, no application code and no bridge. It opens the document the
// server gives for `?blocks=<count>` inside a `[data-note-editor]` box, so the benchmark's
// locators and timing hooks read it as they read the notes page.
import "@blocknote/core/fonts/inter.css";
import "@blocknote/mantine/style.css";

import { BlockNoteEditor } from "@blocknote/core";
import { BlockNoteView } from "@blocknote/mantine";
import { createElement } from "react";
import { createRoot } from "react-dom/client";

async function main() {
  const count = new URLSearchParams(window.location.search).get("blocks") ?? "20";
  const response = await fetch(`/document?blocks=${encodeURIComponent(count)}`);
  if (!response.ok) throw new Error(`document: ${response.status}`);
  const blocks = await response.json();
  const editor = BlockNoteEditor.create({ initialContent: blocks, animations: false });
  createRoot(document.getElementById("root")).render(
    createElement(
      "div",
      { "data-note-editor": "" },
      createElement(BlockNoteView, { editor, theme: "light", editable: true, onChange: () => undefined }),
    ),
  );
}

void main();
