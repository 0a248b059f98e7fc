// Places kept in the layout for tools that are not available yet (install button). They draw
// nothing until their features exist.
export function InstallButtonSlot() {
  return null;
}
