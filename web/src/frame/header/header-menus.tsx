// The wide header's menus: pages, "Nouveau", tools and the account.
import { ChevronDown, LayoutGrid, Plus, Wrench } from "lucide-react";
import type { ReactNode } from "react";

import { Avatar, UserIcon } from "@/ui/avatar";
import { Menu, MenuContent, MenuLabel, MenuLink, MenuSeparator, MenuTrigger } from "@/ui/menu";
import { Popover, PopoverContent, PopoverTrigger } from "@/ui/popover";

import { ConnectionBadge } from "./connection-badge";
import { CreditsWidget } from "./credits-widget";
import { InstallButtonSlot } from "./hidden-slots";
import { SyncControl } from "./sync-control";
import { ThemeSwitch } from "./theme-switch";
import { currentEntry, isCurrent, navigationEntries } from "../layout/navigation-entries";

const triggerClass = "inline-flex h-9 items-center gap-1.5 px-3 text-sm hover:bg-accent data-[state=open]:bg-accent";

export function PagesMenu({ path }: { path: string }) {
  const current = currentEntry(path);
  const Icon = current?.icon ?? LayoutGrid;
  return (
    <Menu>
      <MenuTrigger className={triggerClass} data-tour="pages-menu">
        <Icon className="h-4 w-4" aria-hidden="true" />
        {current?.label ?? "Pages"}
        <ChevronDown className="h-3.5 w-3.5" aria-hidden="true" />
      </MenuTrigger>
      <MenuContent align="start">
        <MenuLabel>Navigation</MenuLabel>
        <MenuSeparator />
        {navigationEntries.map((entry) => (
          <MenuLink
            key={entry.href}
            href={entry.href}
            data-tour={entry.tourId}
            aria-current={isCurrent(entry, path) ? "page" : undefined}
            className={isCurrent(entry, path) ? "bg-accent font-medium" : ""}
          >
            <entry.icon className="h-4 w-4" aria-hidden="true" />
            {entry.label}
          </MenuLink>
        ))}
      </MenuContent>
    </Menu>
  );
}

export function NewMenu() {
  return (
    <Menu>
      <MenuTrigger className={triggerClass}>
        <Plus className="h-4 w-4" aria-hidden="true" />
        Nouveau
      </MenuTrigger>
      <MenuContent align="start">
        <MenuLink href="/tasks">Tâche</MenuLink>
        <MenuLink href="/notes">Note</MenuLink>
      </MenuContent>
    </Menu>
  );
}

export function ToolRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4 py-1.5">
      <span className="text-sm text-muted-foreground">{label}</span>
      {children}
    </div>
  );
}

export function ToolsMenu() {
  return (
    <Popover>
      <PopoverTrigger className={triggerClass} title="Outils">
        <Wrench className="h-4 w-4" aria-hidden="true" />
        <span className="sr-only">Outils</span>
      </PopoverTrigger>
      <PopoverContent className="w-64">
        <h2 className="mb-2 text-sm font-semibold">Outils</h2>
        <ToolRow label="Crédits IA">
          <CreditsWidget />
        </ToolRow>
        <ToolRow label="Connexion">
          <ConnectionBadge />
        </ToolRow>
        <ToolRow label="Synchronisation">
          <SyncControl />
        </ToolRow>
        <ToolRow label="Thème">
          <ThemeSwitch />
        </ToolRow>
        <InstallButtonSlot />
      </PopoverContent>
    </Popover>
  );
}

export function AccountMenu({ email }: { email: string | null }) {
  return (
    <Menu>
      <MenuTrigger className="inline-flex h-9 w-9 items-center justify-center rounded-full hover:bg-accent" aria-label="Mon compte" data-tour="account-menu">
        {email ? <Avatar key={email} email={email} size={32} /> : <UserIcon size={32} />}
      </MenuTrigger>
      <MenuContent>
        <MenuLabel>
          <span className="block">Mon compte</span>
          <span className="block text-xs font-normal text-muted-foreground">{email}</span>
        </MenuLabel>
        <MenuSeparator />
        <MenuLink href="/profile" data-tour="settings">
          Profil
        </MenuLink>
        <MenuLink href="/logout" className="text-red-600">
          Se déconnecter
        </MenuLink>
      </MenuContent>
    </Menu>
  );
}
