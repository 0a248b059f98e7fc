// A page's single-key shortcuts on one window listener. A key never acts while the person types
// (a text field, a list box, an editable area), with Control, Command or Alt held, inside a dialog
// or menu, or when something earlier already handled it (a grid's own arrow keys, the layout's
// "g" prefix). Space and the arrows also belong to the focused control (a button, a link, a list),
// except on the elements the page names in `ownTargets`, which are the page's own.
import { useEffect, useRef } from "react";

/** Returns false when the key is not for it after all (the key then keeps its usual effect). */
export type ShortcutHandler = (event: KeyboardEvent) => unknown;

/** Keys by `KeyboardEvent.key`: a lower-case letter, " " for Space, "ArrowLeft", ... */
export type ShortcutMap = Record<string, ShortcutHandler>;

const textTypes = new Set(["text", "search", "email", "password", "number", "tel", "url", "date", "datetime-local", "time", "month", "week"]);

/** Whether keys pressed on `target` are text being typed. */
export function isTyping(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) return textTypes.has(target.type);
  const role = target.getAttribute("role");
  return role === "textbox" || role === "combobox" || role === "searchbox" || role === "spinbutton";
}

const controls = "button, a[href], input, select, summary, [role=button], [role=link], [role=tab], [role=menuitem], [role=option], [role=slider], [role=switch], [role=checkbox], [role=radio], [role=gridcell], [role=grid], [role=listbox], [role=tree], [role=treeitem]";
const controlKeys = new Set([" ", "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"]);
const overlays = '[role="dialog"], [role="alertdialog"], [role="menu"], [cmdk-dialog]';

function keyOf(event: KeyboardEvent): string {
  return event.key.length === 1 ? event.key.toLowerCase() : event.key;
}

/** Installs `keys` for as long as the calling component is mounted. */
export function useShortcuts(keys: ShortcutMap, ownTargets?: string): void {
  const latest = useRef(keys);
  latest.current = keys;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey || event.repeat) return;
      const key = keyOf(event);
      const handler = latest.current[key];
      if (!handler || isTyping(event.target)) return;
      const target = event.target instanceof Element ? event.target : null;
      // A modal dialog or an open menu holds the focus: keys pressed there are its own. A dialog
      // that does not take the focus (the install offer) leaves the page its keys.
      if (target?.closest(overlays)) return;
      const own = ownTargets !== undefined && target?.matches(ownTargets) === true;
      if (controlKeys.has(key) && !own && target?.closest(controls)) return;
      if (handler(event) !== false) event.preventDefault();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [ownTargets]);
}
