// The data export: the core reads the user's records (texts from the decrypted views) and makes
// the files; the page only saves them.
import { Download } from "lucide-react";
import { useState } from "react";

import { messageOf } from "@/lib/bridge";
import { saveTextFile } from "@/lib/save-file";
import { Button } from "@/ui/button";
import { toast } from "@/ui/toaster";

import { profileClient } from "./profile-bridge";
import { SectionCard } from "./section-card";

export function ExportCard() {
  const [busy, setBusy] = useState(false);

  const run = async (format: "json" | "csv") => {
    setBusy(true);
    try {
      const files = await profileClient.exportData(format);
      let saved = 0;
      for (const f of files) if (await saveTextFile(f.name, f.mediaType, f.text)) saved += 1;
      if (saved === 0) return;
      toast.success(format === "json" ? "Données exportées en JSON" : `Données exportées en CSV (${saved} fichiers)`);
    } catch (error) {
      toast.error(messageOf(error) || "Erreur lors de l'export");
    } finally {
      setBusy(false);
    }
  };

  return (
    <SectionCard
      id="data"
      title="Export de données"
      description="Exportez toutes vos données (tâches et notes) dans le format de votre choix."
    >
      <div className="flex flex-wrap gap-2">
        <Button fit variant="outline" disabled={busy} onClick={() => void run("json")}>
          <Download className="h-4 w-4" aria-hidden="true" />
          {busy ? "Export..." : "Exporter en JSON"}
        </Button>
        <Button fit variant="outline" disabled={busy} onClick={() => void run("csv")}>
          <Download className="h-4 w-4" aria-hidden="true" />
          {busy ? "Export..." : "Exporter en CSV"}
        </Button>
      </div>
    </SectionCard>
  );
}
