// What the pieces of the signed-in layout share: the palette and shortcuts help, and the
// semantic search opener (its dialog plugs in here when it exists).
import { createContext, useContext } from "react";

export interface LayoutControls {
  paletteOpen: boolean;
  setPaletteOpen: (open: boolean | ((open: boolean) => boolean)) => void;
  helpOpen: boolean;
  setHelpOpen: (open: boolean | ((open: boolean) => boolean)) => void;
  openSemanticSearch: () => void;
}

export const LayoutContext = createContext<LayoutControls | null>(null);

export function useLayoutControls(): LayoutControls {
  const controls = useContext(LayoutContext);
  if (!controls) throw new Error("useLayoutControls must be used inside AppLayout");
  return controls;
}

/** Command on a Mac (the platform name contains "MAC"), Control elsewhere. */
export function isMac(): boolean {
  return navigator.platform.toUpperCase().includes("MAC");
}
