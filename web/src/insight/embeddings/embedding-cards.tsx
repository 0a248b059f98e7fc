// The statistics of the embeddings page: one card for notes, one for tasks, one for the queue.
import { CheckCircle2, XCircle } from "lucide-react";
import type { ReactNode } from "react";

import { PanelCard } from "@/ui/card";

import type { EmbeddingStats } from "../embeddings-bridge";

export { PanelCard };

function Row({ label, value, icon, large = false }: { label: string; value: number; icon?: ReactNode; large?: boolean }) {
  return (
    <div className="flex items-center justify-between gap-2 text-sm">
      <span className="flex items-center gap-2">
        {icon}
        {label}
      </span>
      <span className={`border bg-muted px-2 font-medium ${large ? "py-1 text-lg" : "text-xs"}`}>{value}</span>
    </div>
  );
}

function KindCard({ title, description, total, done, missing }: { title: string; description: string; total: number; done: number; missing: number }) {
  return (
    <PanelCard title={title} description={description}>
      <div className="space-y-2">
        <Row label="Total:" value={total} />
        <Row label="Avec embeddings:" value={done} icon={<CheckCircle2 className="h-4 w-4 text-green-600" aria-hidden="true" />} />
        <Row label="Sans embeddings:" value={missing} icon={<XCircle className="h-4 w-4 text-red-600" aria-hidden="true" />} />
      </div>
    </PanelCard>
  );
}

export function EmbeddingCards({ stats }: { stats: EmbeddingStats }) {
  return (
    <>
      <div className="grid gap-6 md:grid-cols-2">
        <KindCard
          title="Notes"
          description="Statut des embeddings pour les notes"
          total={stats.totalNotes}
          done={stats.notesWithEmbeddings}
          missing={stats.notesWithoutEmbeddings}
        />
        <KindCard
          title="Tâches"
          description="Statut des embeddings pour les tâches"
          total={stats.totalTasks}
          done={stats.tasksWithEmbeddings}
          missing={stats.tasksWithoutEmbeddings}
        />
      </div>
      <PanelCard title="File d'attente" description="Embeddings en attente de génération">
        <Row label="Éléments en attente:" value={stats.pendingQueue} large />
      </PanelCard>
    </>
  );
}
