// The block editor of a note (BlockNote): its standard equipment ("/" menu, formatting toolbar,
// side handles, table handles, emoji picker, Mod+Alt+0..3), the theme of the application, and a
// handle through which the screen reads the document and appends Markdown.
//
// The document is read only when the screen asks (to save, or for an AI command): typing reports
// no more than "something changed", so a keystroke costs the same in a long note as in a short one.
import "@blocknote/core/fonts/inter.css";
import "@blocknote/mantine/style.css";

import { BlockNoteEditor, type PartialBlock } from "@blocknote/core";
import { BlockNoteView } from "@blocknote/mantine";
import { useEffect, useImperativeHandle, useLayoutEffect, useState, type Ref } from "react";

export interface EditorDocument {
  /** The document as a bare list of blocks (the store wraps it in its envelope). */
  blocks: unknown[];
  /** Its Markdown export; lossy: what Markdown cannot express is dropped. */
  markdown: string;
}

export interface BlockEditorHandle {
  /**
   * Takes in typing the editor has not read yet: the view reads some input from the page a moment
   * after it lands, and a page about to go away must save the last keystrokes too. Any change it
   * finds is reported through onChange before this returns.
   */
  settle(): void;
  read(): EditorDocument;
  /** Converts the Markdown into blocks and inserts them after the last block. */
  appendMarkdown(markdown: string): void;
}

export interface BlockEditorProps {
  /** The stored document; null or empty to start from `markdown`, else from one empty paragraph. */
  initialBlocks: unknown[] | null;
  markdown: string;
  theme: "light" | "dark";
  onChange: () => void;
  handle: Ref<BlockEditorHandle>;
}

/**
 * Settles once the editor's typeface (regular for text, bold for headings) is loaded or could not
 * be. It is asked for as soon as the kit and its style sheet arrive, rather than when the first
 * layout of the note meets text set in it: a note drawn before it lands is styled and laid out a
 * second time, over every block, when it does.
 */
export const typefaceReady: Promise<void> = Promise.all(
  [400, 700].map((weight) => document.fonts?.load(`${weight} 16px Inter`)),
).then(
  () => undefined,
  () => undefined,
);

// Without the block-type change animations: they compare every block of the document on every
// keystroke, which made typing in a 2,000-block note several times slower than in a short one.
// The editable area is a multi-line text box named for what it holds.
const options = {
  animations: false,
  domAttributes: { editor: { role: "textbox", "aria-multiline": "true", "aria-label": "Contenu de la note" } },
};

/** Builds the editor on the stored blocks, else on the Markdown, else on the initial document. */
function createEditor(initialBlocks: unknown[] | null, markdown: string): { editor: BlockNoteEditor; imported: boolean } {
  let initialContent: PartialBlock[] | undefined = initialBlocks && initialBlocks.length > 0 ? (initialBlocks as PartialBlock[]) : undefined;
  let imported = false;
  if (!initialContent && markdown.trim() !== "") {
    try {
      const parsed = BlockNoteEditor.create().tryParseMarkdownToBlocks(markdown);
      if (parsed.length > 0) {
        initialContent = parsed;
        imported = true;
      }
    } catch (error) {
      console.error("[Notes] Markdown import failed:", error);
    }
  }
  try {
    return { editor: BlockNoteEditor.create({ initialContent, ...options }), imported };
  } catch (error) {
    // Stored blocks the editor cannot read: the note opens on the initial document.
    console.error("[Notes] the stored document could not be read:", error);
    return { editor: BlockNoteEditor.create(options), imported: false };
  }
}

// The editors built on stored documents, by document. The first render of the widget may be
// abandoned and started over when a more urgent update of the page comes in meanwhile (the page
// is still receiving its data when a note opens); the new start finds the editor built the first
// time instead of building one more over every block of the note.
const builtOn = new WeakMap<unknown[], ReturnType<typeof createEditor>>();

function editorFor(initialBlocks: unknown[] | null, markdown: string) {
  if (!initialBlocks) return createEditor(initialBlocks, markdown);
  let built = builtOn.get(initialBlocks);
  if (!built) {
    built = createEditor(initialBlocks, markdown);
    builtOn.set(initialBlocks, built);
  }
  return built;
}

export default function BlockEditor({ initialBlocks, markdown, theme, onChange, handle }: BlockEditorProps) {
  // One editor per mount: the screen remounts this widget (by key) for another note.
  const [{ editor, imported }] = useState(() => editorFor(initialBlocks, markdown));
  // The view is built out of layout and shown before the first paint. Building it reads the page's
  // selection, which makes the browser style and lay out every block at once, just before the
  // editor adds a style sheet of its own that restyles them all again: built hidden, the note is
  // styled and laid out once.
  const [built, setBuilt] = useState(false);
  useLayoutEffect(() => setBuilt(true), []);

  useImperativeHandle(
    handle,
    () => ({
      settle() {
        try {
          // Not part of the view's typed interface, but the documented way to force its reading.
          (editor.prosemirrorView as unknown as { domObserver?: { flush(): void } }).domObserver?.flush();
        } catch {
          // No view (not mounted yet): nothing was typed.
        }
      },
      read() {
        const blocks = editor.document;
        return { blocks, markdown: editor.blocksToMarkdownLossy(blocks) };
      },
      appendMarkdown(text: string) {
        const blocks = editor.tryParseMarkdownToBlocks(text);
        const last = editor.document.at(-1);
        if (blocks.length > 0 && last) editor.insertBlocks(blocks, last, "after");
      },
    }),
    [editor],
  );

  useEffect(() => {
    // A document converted from Markdown is a change of the note: it is stored with its blocks.
    if (imported) onChange();
    // Unless the user already went to another control (the tags, the title) meanwhile.
    const timer = setTimeout(() => {
      const active = document.activeElement;
      if (!active || active === document.body) editor.focus();
    }, 100);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editor]);

  return (
    <div
      data-note-editor
      hidden={!built}
      className="min-h-[60vh] cursor-text py-4"
      onClick={(e) => {
        if (e.target === e.currentTarget) editor.focus();
      }}
    >
      <BlockNoteView editor={editor} theme={theme} editable onChange={onChange} />
    </div>
  );
}
