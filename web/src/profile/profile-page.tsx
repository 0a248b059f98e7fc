// The profile page: the account, its security, AI settings, preferences, updates, themes, data
// export and deletion, in sections reached from a side menu (a sheet on narrow windows).
import { useEffect, useState, type ReactNode } from "react";

import { fullLoad } from "@/lib/navigation";

import { ActivityCard } from "./activity-card";
import { AiKeysCard } from "./ai-keys-card";
import { AiModelsCard } from "./ai-models-card";
import { DangerCard } from "./danger-card";
import { ExportCard } from "./export-card";
import { OverviewCard } from "./overview-card";
import { PasswordCard } from "./password-card";
import { PreferencesCard } from "./preferences-card";
import { profileClient, type Overview } from "./profile-bridge";
import { ProfileNavSheet, ProfileSideNav } from "./profile-nav";
import { scrollToSection } from "./sections";
import { SecurityCard } from "./security-card";
import { ThemesCard } from "./themes-card";
import { UpdatesCard } from "./updates-card";
import { useAiSettings } from "./use-ai-settings";

function Group({ id, children }: { id: string; children: ReactNode }) {
  return (
    <div id={id} className="space-y-6">
      {children}
    </div>
  );
}

export function ProfilePage() {
  const [overview, setOverview] = useState<Overview | null>(null);
  const ai = useAiSettings();

  useEffect(() => {
    profileClient.overview().then(setOverview, () => fullLoad("/login"));
  }, []);

  // An address with a fragment opens on that section once the page is drawn.
  useEffect(() => {
    const hash = window.location.hash.replace(/^#/, "");
    if (overview && hash) requestAnimationFrame(() => scrollToSection(decodeURIComponent(hash)));
  }, [overview]);

  if (!overview) {
    return <main className="p-6 text-sm text-muted-foreground">Chargement...</main>;
  }

  return (
    <main className="mx-auto max-w-6xl space-y-6 p-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-3xl font-bold">Mon Profil</h1>
          <p className="text-muted-foreground">Gérez vos informations personnelles et préférences</p>
        </div>
        <ProfileNavSheet />
      </div>
      <div className="flex gap-6">
        <ProfileSideNav />
        <div className="min-w-0 flex-1 space-y-6">
          <OverviewCard overview={overview} />
          <Group id="security">
            <PasswordCard />
            <SecurityCard />
            <ActivityCard />
          </Group>
          <Group id="ai">
            <AiKeysCard settings={ai.settings} reload={ai.reload} />
            <AiModelsCard settings={ai.settings} loading={ai.loading} />
          </Group>
          <PreferencesCard />
          <UpdatesCard />
          <ThemesCard />
          <ExportCard />
          <DangerCard />
        </div>
      </div>
    </main>
  );
}
