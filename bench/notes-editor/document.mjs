// The note both editors open in the notes-editor benchmark: `count` blocks, every tenth a heading,
// the fifth of each ten a list item, the rest paragraphs of about 100 characters. Returns the
// editor's blocks and the Markdown a note stores beside them.
export function noteDocument(count) {
  const blocks = [];
  const lines = [];
  for (let i = 0; i < count; i += 1) {
    const text = `Paragraphe ${i} : une ligne de note ordinaire, avec quelques mots de plus pour faire une vraie ligne.`;
    if (i % 10 === 0) {
      blocks.push({ type: "heading", props: { level: 2 }, content: [{ type: "text", text: `Section ${i}`, styles: {} }] });
      lines.push(`## Section ${i}`);
    } else {
      blocks.push({ type: i % 10 === 5 ? "bulletListItem" : "paragraph", content: [{ type: "text", text, styles: {} }] });
      lines.push(i % 10 === 5 ? `* ${text}` : text);
    }
  }
  return { blocks, markdown: lines.join("\n\n") };
}
