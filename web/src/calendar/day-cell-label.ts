// The calendar kit names each day cell after its day number alone (aria-labelledby), while the cell
// also holds that day's events; the name then leaves out text the cell shows. Without it, the cell
// is named by everything it shows, day number first.
import type { DayCellMountArg } from "@fullcalendar/core";

export function nameDayCellByContent(arg: DayCellMountArg): void {
  arg.el.removeAttribute("aria-labelledby");
}
