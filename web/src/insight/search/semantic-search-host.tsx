// Holds the semantic search dialog for the signed-in layout, which announces "open it" on the
// window (header button, keyboard). Living as long as the layout, it keeps the last result.
import { useEffect, useState } from "react";

import { SemanticSearchDialog } from "./semantic-search-dialog";

export const openSemanticSearchEvent = "brindle:open-semantic-search";

export function SemanticSearchHost() {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const onOpen = () => setOpen(true);
    window.addEventListener(openSemanticSearchEvent, onOpen);
    return () => window.removeEventListener(openSemanticSearchEvent, onOpen);
  }, []);
  return <SemanticSearchDialog open={open} onOpenChange={setOpen} />;
}
