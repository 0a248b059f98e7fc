// Narrow screens: everything the wide header spreads out, in a side sheet.
import { Menu as MenuIcon } from "lucide-react";

import { Avatar, UserIcon } from "@/ui/avatar";
import { Sheet, SheetContent, SheetTrigger } from "@/ui/sheet";

import { ConnectionBadge } from "./connection-badge";
import { CreditsWidget } from "./credits-widget";
import { ToolRow } from "./header-menus";
import { InstallButtonSlot } from "./hidden-slots";
import { SyncControl } from "./sync-control";
import { ThemeSwitch } from "./theme-switch";
import { isCurrent, navigationEntries } from "../layout/navigation-entries";

export function MobileMenu({ path, email }: { path: string; email: string | null }) {
  return (
    <Sheet>
      <SheetTrigger className="inline-flex h-9 w-9 items-center justify-center hover:bg-accent" aria-label="Open menu" data-tour="side-menu">
        <MenuIcon className="h-5 w-5" aria-hidden="true" />
      </SheetTrigger>
      <SheetContent title="Menu">
        <nav aria-label="NAVIGATION" className="space-y-1">
          <h2 className="text-xs font-semibold tracking-wide text-muted-foreground">NAVIGATION</h2>
          {navigationEntries.map((entry) => (
            <a
              key={entry.href}
              href={entry.href}
              data-tour={entry.tourId}
              aria-current={isCurrent(entry, path) ? "page" : undefined}
              className={`flex w-full items-center gap-2 px-3 py-2 text-sm hover:bg-accent ${isCurrent(entry, path) ? "bg-accent font-medium" : ""}`}
            >
              <entry.icon className="h-4 w-4" aria-hidden="true" />
              {entry.label}
            </a>
          ))}
        </nav>
        <a href="/profile" data-tour="settings" className="flex items-center gap-3 border-y py-3 hover:bg-accent">
          {email ? <Avatar key={email} email={email} size={40} /> : <UserIcon size={40} />}
          <span className="min-w-0">
            <span className="block text-sm font-medium">Profil</span>
            <span className="block truncate text-xs text-muted-foreground">{email}</span>
          </span>
        </a>
        <section aria-label="OUTILS">
          <h2 className="text-xs font-semibold tracking-wide text-muted-foreground">OUTILS</h2>
          <ToolRow label="Crédits IA">
            <CreditsWidget compact />
          </ToolRow>
          <ToolRow label="Status">
            <ConnectionBadge />
          </ToolRow>
          <ToolRow label="Sync">
            <SyncControl />
          </ToolRow>
          <ToolRow label="Thème">
            <ThemeSwitch />
          </ToolRow>
          <InstallButtonSlot />
        </section>
        <a href="/logout" className="px-3 py-2 text-sm text-red-600 hover:bg-accent">
          Se déconnecter
        </a>
      </SheetContent>
    </Sheet>
  );
}
