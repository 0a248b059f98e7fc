// Drop-down menus (Radix): keyboard navigation, typeahead, Escape.
import * as Primitive from "@radix-ui/react-dropdown-menu";
import type { ComponentProps, ComponentPropsWithoutRef, ReactNode } from "react";

/**
 * Menus are not modal: a modal menu locks pointer events on the whole page while it is open, and a
 * menu closed in the middle of a re-render could leave that lock behind, leaving every control dead.
 * Outside clicks, Escape and focus still close the menu.
 */
export function Menu(props: ComponentProps<typeof Primitive.Root>) {
  return <Primitive.Root modal={false} {...props} />;
}
export const MenuTrigger = Primitive.Trigger;

export function MenuContent({ children, align = "end", className = "" }: { children: ReactNode; align?: "start" | "end"; className?: string }) {
  return (
    <Primitive.Portal>
      <Primitive.Content
        align={align}
        sideOffset={4}
        className={`z-50 min-w-48 border bg-popover p-1 text-popover-foreground shadow-md ${className}`}
      >
        {children}
      </Primitive.Content>
    </Primitive.Portal>
  );
}

export function MenuLabel({ children, className = "" }: { children: ReactNode; className?: string }) {
  return <Primitive.Label className={`px-2 py-1.5 text-sm font-semibold ${className}`}>{children}</Primitive.Label>;
}

export function MenuSeparator() {
  return <Primitive.Separator className="-mx-1 my-1 h-px bg-border" />;
}

/** A menu row that is a link: it keeps the link's semantics and the menu's keyboard handling. */
export function MenuLink({ href, className = "", children, ...rest }: ComponentPropsWithoutRef<"a">) {
  return (
    <Primitive.Item asChild>
      <a
        href={href}
        className={`flex cursor-pointer items-center gap-2 px-2 py-1.5 text-sm outline-none select-none data-[highlighted]:bg-accent ${className}`}
        {...rest}
      >
        {children}
      </a>
    </Primitive.Item>
  );
}

/** A menu row that runs an action. */
export function MenuItem({ className = "", ...rest }: ComponentPropsWithoutRef<typeof Primitive.Item>) {
  return (
    <Primitive.Item
      className={`flex cursor-pointer items-center gap-2 px-2 py-1.5 text-sm outline-none select-none data-[highlighted]:bg-accent ${className}`}
      {...rest}
    />
  );
}
