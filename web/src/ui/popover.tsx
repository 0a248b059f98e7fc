// A floating panel anchored to its trigger (Radix).
import * as Primitive from "@radix-ui/react-popover";
import type { ReactNode } from "react";

export const Popover = Primitive.Root;
export const PopoverTrigger = Primitive.Trigger;

export function PopoverContent({
  children,
  className = "",
  align = "end",
  label,
  focusOnOpen,
}: {
  children: ReactNode;
  className?: string;
  align?: "start" | "end" | "center";
  /** The panel's accessible name, when its trigger's text does not give one. */
  label?: string;
  /** A selector for the control inside the panel that takes the focus when it opens (else the panel). */
  focusOnOpen?: string;
}) {
  return (
    <Primitive.Portal>
      <Primitive.Content
        align={align}
        aria-label={label}
        // Focus the panel itself rather than its first control, whose hint would pop up at once.
        onOpenAutoFocus={(event) => {
          event.preventDefault();
          const panel = event.currentTarget as HTMLElement | null;
          (focusOnOpen ? panel?.querySelector<HTMLElement>(focusOnOpen) ?? panel : panel)?.focus();
        }}
        sideOffset={4}
        className={`z-50 border bg-popover p-3 text-popover-foreground shadow-md outline-none ${className}`}
      >
        {children}
      </Primitive.Content>
    </Primitive.Portal>
  );
}
