// The calendar grid (FullCalendar): month, week, day and agenda views driven by the page's own
// header; selecting, moving, resizing and dropping only report to the page, which writes.
import type { DateSelectArg, EventApi, EventClickArg, EventContentArg, EventDropArg, EventInput } from "@fullcalendar/core";
import dayGridPlugin from "@fullcalendar/daygrid";
import interactionPlugin, { type DropArg, type EventResizeDoneArg } from "@fullcalendar/interaction";
import listPlugin from "@fullcalendar/list";
import FullCalendar from "@fullcalendar/react";
import timeGridPlugin from "@fullcalendar/timegrid";
import { useEffect, useMemo, useRef } from "react";

import type { CalendarEvent, EventResource, GridView } from "./calendar-bridge";
import { DEFAULT_TIME_BLOCK_COLOR } from "./time-block-form";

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

function EventBody({ arg }: { arg: EventContentArg }) {
  const resource = (arg.event.extendedProps.resource as EventResource | undefined) ?? placeholder;
  const color = resource.color;
  const done = resource.type === "task" && resource.status === "done";
  const timed = arg.view.type.startsWith("timeGrid");
  const style: React.CSSProperties = timed
    ? { background: `${color}1f`, borderLeft: `4px solid ${color}`, borderRadius: 4, height: "100%", padding: "2px 6px", opacity: done ? 0.55 : 1, color: "inherit" }
    : { background: color, borderRadius: 4, color: "white", fontSize: 13, padding: "4px 8px", opacity: done ? 0.6 : 1 };
  return (
    <div style={style} className="flex min-w-0 items-center gap-1 overflow-hidden" data-event-title={arg.event.title} data-event-type={resource.type}>
      {resource.type === "task" ? (
        <span aria-hidden className="h-1.5 w-1.5 shrink-0 rounded-full" style={{ background: timed ? color : "rgba(255,255,255,0.7)" }} />
      ) : null}
      <span className="truncate" style={done ? { textDecoration: "line-through", opacity: 0.7 } : undefined}>{arg.event.title}</span>
    </div>
  );
}

const resourceOf = (e: EventApi) => e.extendedProps.resource as EventResource;
const endOf = (e: EventApi, fallbackMs: number) => e.end ?? new Date((e.start as Date).getTime() + fallbackMs);

export function CalendarGrid({ view, date, events, onSelectRange, onChooseEvent, onMove, onResize, onDropTask }: CalendarGridProps) {
  const ref = useRef<FullCalendar>(null);

  useEffect(() => {
    const api = ref.current?.getApi();
    if (!api) return;
    if (api.view.type !== kitView[view]) api.changeView(kitView[view], date);
    else api.gotoDate(date);
  }, [view, date]);

  const input = useMemo<EventInput[]>(
    () =>
      events.map((e) => ({
        id: e.id,
        title: e.title,
        start: e.start,
        end: e.end,
        allDay: e.allDay,
        backgroundColor: "transparent",
        borderColor: "transparent",
        extendedProps: { resource: e.resource },
      })),
    [events],
  );

  const moved = (arg: EventDropArg) => {
    const length = arg.oldEvent.end && arg.oldEvent.start ? arg.oldEvent.end.getTime() - arg.oldEvent.start.getTime() : 3_600_000;
    void onMove(resourceOf(arg.event), arg.event.start as Date, endOf(arg.event, length)).then((ok) => !ok && arg.revert());
  };
  const resized = (arg: EventResizeDoneArg) => {
    void onResize(resourceOf(arg.event), arg.event.start as Date, endOf(arg.event, 3_600_000)).then((ok) => !ok && arg.revert());
  };

  return (
    <FullCalendar
      ref={ref}
      plugins={[dayGridPlugin, timeGridPlugin, listPlugin, interactionPlugin]}
      initialView={kitView[view]}
      initialDate={date}
      views={{ agenda: { type: "list", duration: { days: 31 } } }}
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
      slotLabelContent={(arg) => hourLabel.format(arg.date)}
      dayHeaderContent={(arg) => {
        if (arg.view.type === "dayGridMonth") return weekdayLong.format(arg.date);
        return (
          <span className="inline-flex items-center gap-1">
            <span>{weekdayShort.format(arg.date)}</span>
            <span className={arg.isToday ? "inline-flex h-6 w-6 items-center justify-center rounded-full bg-blue-600 text-white" : ""}>{arg.date.getDate()}</span>
          </span>
        );
      }}
      listDayFormat={{ weekday: "long", month: "long", day: "numeric" }}
      listDaySideFormat={false}
      events={input}
      eventContent={(arg) => <EventBody arg={arg} />}
      select={(arg: DateSelectArg) => {
        arg.view.calendar.unselect();
        onSelectRange(arg.start, arg.end);
      }}
      eventClick={(arg: EventClickArg) => onChooseEvent(resourceOf(arg.event))}
      eventDrop={moved}
      eventResize={resized}
      drop={(arg: DropArg) => {
        const taskId = arg.draggedEl.dataset.taskId;
        if (taskId) onDropTask(taskId, arg.date, arg.allDay);
      }}
    />
  );
}
