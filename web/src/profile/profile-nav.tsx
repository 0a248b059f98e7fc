// The section navigation: a sticky side menu on wide windows, a sheet from the left on narrow ones.
import * as Primitive from "@radix-ui/react-dialog";
import { ChevronDown, ChevronRight, Menu as MenuIcon, X } from "lucide-react";
import { useState } from "react";

import { sections, scrollToSection, type SectionEntry } from "./sections";
import { useActiveSection } from "./use-active-section";

function NavList({ sheet, onChoose }: { sheet: boolean; onChoose?: () => void }) {
  const active = useActiveSection();
  const [open, setOpen] = useState<Record<string, boolean>>({});
  const choose = (id: string) => {
    scrollToSection(id);
    onChoose?.();
  };
  const entryClass = (highlighted: boolean, entry: SectionEntry) =>
    `flex w-full items-center justify-between px-3 py-1.5 text-left text-sm hover:bg-accent ${
      highlighted ? "bg-accent font-semibold" : ""
    } ${entry.destructive ? "text-destructive" : ""}`;
  return (
    <ul className="space-y-1">
      {sections.map((section) => {
        const children = section.children ?? [];
        const childActive = children.some((c) => c.id === active);
        const isOpen = open[section.id] ?? true;
        return (
          <li key={section.id}>
            <button
              type="button"
              className={entryClass(active === section.id || childActive, section)}
              aria-current={active === section.id ? "location" : undefined}
              aria-expanded={children.length > 0 ? isOpen : undefined}
              data-section={section.id}
              onClick={() => {
                if (children.length > 0) setOpen((o) => ({ ...o, [section.id]: !isOpen }));
                choose(section.id);
              }}
            >
              <span>{section.label}</span>
              {children.length > 0 ? (
                isOpen ? (
                  <ChevronDown className="h-4 w-4" aria-hidden="true" />
                ) : (
                  <ChevronRight className="h-4 w-4" aria-hidden="true" />
                )
              ) : null}
            </button>
            {children.length > 0 && isOpen ? (
              <ul className="mt-1 space-y-1 pl-4">
                {children.map((child) => (
                  <li key={child.id}>
                    <button
                      type="button"
                      className={entryClass(active === child.id, child)}
                      aria-current={active === child.id ? "location" : undefined}
                      data-section={child.id}
                      onClick={() => choose(child.id)}
                    >
                      {sheet && child.sheetLabel ? child.sheetLabel : child.label}
                    </button>
                  </li>
                ))}
              </ul>
            ) : null}
          </li>
        );
      })}
    </ul>
  );
}

export function ProfileSideNav() {
  return (
    <nav aria-label="Navigation" className="sticky top-20 hidden w-60 shrink-0 self-start border bg-card p-4 lg:block">
      <h2 className="mb-3 text-sm font-semibold">Navigation</h2>
      <NavList sheet={false} />
    </nav>
  );
}

export function ProfileNavSheet() {
  const [open, setOpen] = useState(false);
  return (
    <Primitive.Root open={open} onOpenChange={setOpen}>
      <Primitive.Trigger className="inline-flex h-9 items-center gap-2 border px-3 text-sm lg:hidden">
        <MenuIcon className="h-4 w-4" aria-hidden="true" />
        Navigation
      </Primitive.Trigger>
      <Primitive.Portal>
        <Primitive.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <Primitive.Content
          aria-describedby={undefined}
          className="fixed inset-y-0 left-0 z-50 flex w-3/4 max-w-sm flex-col gap-4 overflow-y-auto border-r bg-background p-6 shadow-lg"
        >
          <Primitive.Title className="text-lg font-semibold">Navigation Profil</Primitive.Title>
          <NavList sheet onChoose={() => setOpen(false)} />
          <Primitive.Close className="absolute top-4 right-4 opacity-70 hover:opacity-100" aria-label="Close">
            <X className="h-4 w-4" />
          </Primitive.Close>
        </Primitive.Content>
      </Primitive.Portal>
    </Primitive.Root>
  );
}
