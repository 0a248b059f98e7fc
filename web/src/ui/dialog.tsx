// Modal dialogs (Radix): focus kept inside, Escape and the overlay close them.
import * as Primitive from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import type { ReactNode } from "react";

export const Dialog = Primitive.Root;
export const DialogClose = Primitive.Close;

export interface DialogContentProps {
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  className?: string;
  /** Hides the title and description from sight while keeping them for assistive technology. */
  hideHeader?: boolean;
}

export function DialogContent({ title, description, children, className = "", hideHeader = false }: DialogContentProps) {
  return (
    <Primitive.Portal>
      <Primitive.Overlay className="fixed inset-0 z-50 bg-black/50" />
      <Primitive.Content
        // Without a description there is nothing to point at (and Radix would warn).
        {...(description ? {} : { "aria-describedby": undefined })}
        className={`fixed top-1/2 left-1/2 z-50 grid max-h-[90vh] w-[calc(100%-2rem)] ${/\bmax-w-/.test(className) ? "" : "max-w-lg"} -translate-x-1/2 -translate-y-1/2 gap-4 overflow-y-auto border bg-background p-6 shadow-lg ${className}`}
      >
        <div className={hideHeader ? "sr-only" : "space-y-1.5"}>
          <Primitive.Title className="text-lg font-semibold">{title}</Primitive.Title>
          {description ? (
            <Primitive.Description className="text-sm text-muted-foreground">{description}</Primitive.Description>
          ) : null}
        </div>
        {children}
        <Primitive.Close className="absolute top-4 right-4 opacity-70 hover:opacity-100" aria-label="Close">
          <X className="h-4 w-4" />
        </Primitive.Close>
      </Primitive.Content>
    </Primitive.Portal>
  );
}

export function DialogFooter({ children }: { children: ReactNode }) {
  return <div className="flex flex-col-reverse gap-2 sm:flex-row sm:justify-end">{children}</div>;
}
