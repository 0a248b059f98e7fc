// The calendar grid (FullCalendar): month, week, day and agenda views driven by the page's own
// header; selecting, moving, resizing and dropping only report to the page, which writes.
import type {
  DateSelectArg,
  DayHeaderContentArg,
  EventApi,
  EventClickArg,
  EventContentArg,
  EventDropArg,
  EventInput,
  SlotLabelContentArg,
} from "@fullcalendar/core";
import type { VerboseFormattingArg } from "@fullcalendar/core/internal";
import dayGridPlugin from "@fullcalendar/daygrid";
import interactionPlugin, { type DropArg, type EventResizeDoneArg } from "@fullcalendar/interaction";
import listPlugin from "@fullcalendar/list";
import FullCalendar from "@fullcalendar/react";
import timeGridPlugin from "@fullcalendar/timegrid";
import { useEffect, useMemo, useRef } from "react";

import type { CalendarEvent, EventResource, GridView } from "./calendar-bridge";
import { DEFAULT_TIME_BLOCK_COLOR } from "./time-block-form";
import { readableOn } from "@/ui/readable-text";
import { nameDayCellByContent } from "./day-cell-label";

const kitView: Record<GridView, string> = { month: "dayGridMonth", week: "timeGridWeek", day: "timeGridDay", agenda: "agenda" };

export interface CalendarGridProps {
  view: GridView;
  date: Date;
  events: CalendarEvent[];
  onSelectRange: (start: Date, end: Date) => void;
  onChooseEvent: (resource: EventResource) => void;
  /** Resolves true when the change was written; false puts the event back. */
  onMove: (resource: EventResource, start: Date, end: Date) => Promise<boolean>;
  onResize: (resource: EventResource, start: Date, end: Date) => Promise<boolean>;
  onDropTask: (taskId: string, at: Date, allDay: boolean) => void;
}

const weekdayLong = new Intl.DateTimeFormat("en-US", { weekday: "long" });
const weekdayShort = new Intl.DateTimeFormat("en-US", { weekday: "short" });
const hourLabel = new Intl.DateTimeFormat("en-US", { hour: "numeric", hour12: true });

// The kit also draws events that are none of ours: the mirror of a range being selected and the
// placeholder of a task dragged in from the side panel. They carry no resource and take the
// default block colour.
const placeholder: EventResource = { type: "time-block", color: DEFAULT_TIME_BLOCK_COLOR };

const element = (tag: string, className: string, style: Partial<CSSStyleDeclaration> = {}) => {
  const el = document.createElement(tag);
  el.className = className;
  Object.assign(el.style, style);
  return el;
};

// Event and day-header contents are handed to the kit as plain nodes, not React elements: the
// kit's React adapter re-measures the whole grid after every batch of React-drawn contents, which
// with a few thousand events in a month kept the page busy for tens of seconds.
function eventContent(arg: EventContentArg) {
  const resource = (arg.event.extendedProps.resource as EventResource | undefined) ?? placeholder;
  const color = resource.color;
  const done = resource.type === "task" && resource.status === "done";
  const timed = arg.view.type.startsWith("timeGrid");
  const box = element(
    "div",
    `flex min-w-0 items-center gap-1 overflow-hidden${timed ? " text-foreground" : ""}`,
    timed
      ? { background: `${color}1f`, borderLeft: `4px solid ${color}`, borderRadius: "4px", height: "100%", padding: "2px 6px", opacity: done ? "0.55" : "1" }
      : { background: color, borderRadius: "4px", color: readableOn(color), fontSize: "13px", padding: "4px 8px", opacity: done ? "0.6" : "1" },
  );
  box.dataset.eventTitle = arg.event.title;
  box.dataset.eventType = resource.type;
  if (resource.type === "task") {
    const dot = element("span", "h-1.5 w-1.5 shrink-0 rounded-full", { background: timed ? color : "rgba(255,255,255,0.7)" });
    dot.setAttribute("aria-hidden", "true");
    box.append(dot);
  }
  const title = element("span", "truncate", done ? { textDecoration: "line-through", opacity: "0.7" } : {});
  title.textContent = arg.event.title;
  box.append(title);
  return { domNodes: [box] };
}

function dayHeader(arg: DayHeaderContentArg) {
  if (arg.view.type === "dayGridMonth") return weekdayLong.format(arg.date);
  const box = element("span", "inline-flex items-center gap-1");
  const weekday = element("span", "");
  weekday.textContent = weekdayShort.format(arg.date);
  const day = element("span", arg.isToday ? "inline-flex h-6 w-6 items-center justify-center rounded-full bg-blue-600 text-white" : "");
  day.textContent = String(arg.date.getDate());
  box.append(weekday, day);
  return { domNodes: [box] };
}

// Beyond this many changed events the whole list is handed over at once.
const wholesale = 50;

const inputOf = (e: CalendarEvent): EventInput => ({
  id: e.id,
  title: e.title,
  start: e.start,
  end: e.end,
  allDay: e.allDay,
  backgroundColor: "transparent",
  borderColor: "transparent",
  extendedProps: { resource: e.resource },
});

const resourceOf = (e: EventApi) => e.extendedProps.resource as EventResource;
const endOf = (e: EventApi, fallbackMs: number) => e.end ?? new Date((e.start as Date).getTime() + fallbackMs);

// Every option handed to the kit keeps its identity from one render to the next: the kit compares
// options by identity, and a new object or function (the page re-renders on every store change)
// makes it rebuild its date environment and redraw every event.
const plugins = [dayGridPlugin, timeGridPlugin, listPlugin, interactionPlugin];
const viewSettings = { agenda: { type: "list", duration: { days: 31 } } };
const listDayFormat = { weekday: "long", month: "long", day: "numeric" } as const;
const slotLabel = (arg: SlotLabelContentArg) => hourLabel.format(arg.date);

// Event times ("9:30 AM – 10:30 AM", shown by the agenda) from the kit's broken-down wall time.
// A plain function: the kit's own range formatter builds new Intl formatters for every event it
// draws, which dominated the drawing of a busy week.
const clock = (d: { hour: number; minute: number }) => `${d.hour % 12 || 12}:${String(d.minute).padStart(2, "0")} ${d.hour < 12 ? "AM" : "PM"}`;
const eventTime = (arg: VerboseFormattingArg) => (arg.end ? `${clock(arg.start)} – ${clock(arg.end)}` : clock(arg.start));

export function CalendarGrid(props: CalendarGridProps) {
  const { view, date, events } = props;
  const ref = useRef<FullCalendar>(null);
  // The handlers read the latest props through this, so their identity never changes.
  const latest = useRef(props);
  latest.current = props;

  useEffect(() => {
    const api = ref.current?.getApi();
    if (!api) return;
    if (api.view.type !== kitView[view]) api.changeView(kitView[view], date);
    else api.gotoDate(date);
  }, [view, date]);

  // The grid's events follow the list by difference: only the events that changed are taken out
  // and put back, so moving one block among hundreds does not make the kit parse and draw every
  // event again. A list that changes wholesale (another period, the first load) is handed over in
  // one piece, which the kit takes faster than event by event.
  const drawn = useRef(new Map<string, string>());
  useEffect(() => {
    const api = ref.current?.getApi();
    if (!api) return;
    const next = new Map(events.map((e) => [e.id, JSON.stringify(e)]));
    const stale = [...drawn.current].filter(([id, key]) => next.get(id) !== key).map(([id]) => id);
    const fresh = events.filter((e) => drawn.current.get(e.id) !== next.get(e.id));
    api.batchRendering(() => {
      if (stale.length + fresh.length > wholesale) {
        api.removeAllEvents();
        api.removeAllEventSources();
        api.addEventSource(events.map(inputOf));
      } else {
        for (const id of stale) api.getEventById(id)?.remove();
        for (const e of fresh) api.addEvent(inputOf(e));
      }
    });
    drawn.current = next;
  }, [events]);

  const handlers = useMemo(
    () => ({
      select: (arg: DateSelectArg) => {
        arg.view.calendar.unselect();
        latest.current.onSelectRange(arg.start, arg.end);
      },
      eventClick: (arg: EventClickArg) => latest.current.onChooseEvent(resourceOf(arg.event)),
      eventDrop: (arg: EventDropArg) => {
        const length = arg.oldEvent.end && arg.oldEvent.start ? arg.oldEvent.end.getTime() - arg.oldEvent.start.getTime() : 3_600_000;
        void latest.current.onMove(resourceOf(arg.event), arg.event.start as Date, endOf(arg.event, length)).then((ok) => !ok && arg.revert());
      },
      eventResize: (arg: EventResizeDoneArg) => {
        void latest.current.onResize(resourceOf(arg.event), arg.event.start as Date, endOf(arg.event, 3_600_000)).then((ok) => !ok && arg.revert());
      },
      drop: (arg: DropArg) => {
        const taskId = arg.draggedEl.dataset.taskId;
        if (taskId) latest.current.onDropTask(taskId, arg.date, arg.allDay);
      },
    }),
    [],
  );

  return (
    <FullCalendar
      ref={ref}
      plugins={plugins}
      initialView={kitView[view]}
      initialDate={date}
      views={viewSettings}
      headerToolbar={false}
      height="100%"
      firstDay={1}
      locale="en-US"
      selectable
      selectMirror
      editable
      droppable
      dayMaxEvents
      slotDuration="00:15:00"
      snapDuration="00:15:00"
      slotLabelInterval="01:00"
      slotLabelContent={slotLabel}
      dayHeaderContent={dayHeader}
      listDayFormat={listDayFormat}
      listDaySideFormat={false}
      eventTimeFormat={eventTime}
      eventContent={eventContent}
      dayCellDidMount={nameDayCellByContent}
      select={handlers.select}
      eventClick={handlers.eventClick}
      eventDrop={handlers.eventDrop}
      eventResize={handlers.eventResize}
      drop={handlers.drop}
    />
  );
}
