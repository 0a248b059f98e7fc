// A panel that slides in from the right edge (Radix dialog underneath).
import * as Primitive from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import type { ReactNode } from "react";

export const Sheet = Primitive.Root;
export const SheetTrigger = Primitive.Trigger;
export const SheetClose = Primitive.Close;

export function SheetContent({ title, children }: { title: ReactNode; children: ReactNode }) {
  return (
    <Primitive.Portal>
      <Primitive.Overlay className="fixed inset-0 z-50 bg-black/50" />
      <Primitive.Content
        aria-describedby={undefined}
        // Focus the panel itself rather than its first control, whose hint would pop up at once.
        onOpenAutoFocus={(event) => {
          event.preventDefault();
          (event.currentTarget as HTMLElement | null)?.focus();
        }}
        className="fixed inset-y-0 right-0 z-50 flex w-3/4 max-w-sm flex-col gap-4 overflow-y-auto border-l bg-background p-6 shadow-lg"
      >
        <Primitive.Title className="text-lg font-semibold">{title}</Primitive.Title>
        {children}
        <Primitive.Close className="absolute top-4 right-4 opacity-70 hover:opacity-100" aria-label="Close">
          <X className="h-4 w-4" />
        </Primitive.Close>
      </Primitive.Content>
    </Primitive.Portal>
  );
}
