// The account overview: avatar, e-mail, join date and the counts of live tasks and notes.
import { BadgeCheck } from "lucide-react";

import { Avatar } from "@/ui/avatar";

import { joinDate } from "./french-dates";
import type { Overview } from "./profile-bridge";
import { SectionCard } from "./section-card";

export function OverviewCard({ overview }: { overview: Overview }) {
  const { user } = overview;
  return (
    <SectionCard id="overview" title="Informations du compte">
      <div className="flex flex-wrap items-center gap-4">
        <Avatar email={user.email ?? ""} size={64} />
        <div className="space-y-1">
          <p className="flex items-center gap-2 font-medium" data-testid="profile-email">
            {user.email}
            {user.email_confirmed_at ? (
              <span className="inline-flex items-center gap-1 border px-2 py-0.5 text-xs text-green-700 dark:text-green-400">
                <BadgeCheck className="h-3 w-3" aria-hidden="true" />
                Vérifié
              </span>
            ) : null}
          </p>
          <p className="text-sm text-muted-foreground">Membre depuis le {joinDate(user.created_at)}</p>
        </div>
      </div>
      <div className="grid grid-cols-2 gap-4">
        <div className="border p-4">
          <p className="text-2xl font-bold" data-testid="task-count">
            {overview.taskCount}
          </p>
          <p className="text-sm text-muted-foreground">Tâches créées</p>
        </div>
        <div className="border p-4">
          <p className="text-2xl font-bold" data-testid="note-count">
            {overview.noteCount}
          </p>
          <p className="text-sm text-muted-foreground">Notes créées</p>
        </div>
      </div>
    </SectionCard>
  );
}
