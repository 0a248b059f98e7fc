// The embeddings page: how many notes and tasks have their embedding, the server's queue, and
// the actions that fill and work off that queue. The core runs every request and the "generate
// all" loop; the page shows the state the core publishes and the notices it answers with.
import { Loader2, ListPlus, Play, RefreshCw, Sparkles, Zap } from "lucide-react";
import { useCallback, useEffect, useState } from "react";

import { messageOf } from "@/lib/bridge";
import { Button } from "@/ui/button";
import { Spinner } from "@/ui/spinner";
import { toast } from "@/ui/toaster";

import { embeddings, useEmbeddingsState, useGenerationReports, type GenerationReport, type Notice } from "../embeddings-bridge";
import { EmbeddingCards, PanelCard } from "./embedding-cards";

function show(notices: Notice[]): void {
  for (const n of notices) toast[n.type](n.message);
}


function Header() {
  return (
    <div className="space-y-1">
      <h1 className="flex items-center gap-2 text-3xl font-bold">
        <Sparkles className="h-7 w-7" aria-hidden="true" />
        Gestion des Embeddings
      </h1>
      <p className="text-muted-foreground">Gérez les embeddings vectoriels pour la recherche sémantique IA</p>
    </div>
  );
}

/** Asks the core to end its "generate all" loop when the page goes away. */
function useStopGenerationOnLeave(): void {
  useEffect(() => {
    const stop = () => void embeddings.stopGenerateAll({ keepalive: true }).catch(() => undefined);
    window.addEventListener("pagehide", stop);
    return () => {
      window.removeEventListener("pagehide", stop);
      stop();
    };
  }, []);
}

export function EmbeddingsPage() {
  const state = useEmbeddingsState();
  const [firstLoadDone, setFirstLoadDone] = useState(false);
  const [queueing, setQueueing] = useState(false);

  const loadStats = useCallback(async () => {
    try {
      await embeddings.stats();
    } catch (error) {
      toast.error(messageOf(error));
    }
  }, []);

  useEffect(() => {
    void loadStats().finally(() => setFirstLoadDone(true));
  }, [loadStats]);
  useStopGenerationOnLeave();
  useGenerationReports(
    useCallback((report: GenerationReport) => {
      if (report.notice) show([report.notice]);
    }, []),
  );

  const queueAll = async () => {
    setQueueing(true);
    try {
      show(await embeddings.queueAll());
    } catch (error) {
      toast.error(messageOf(error));
    } finally {
      setQueueing(false);
    }
  };
  const processBatch = async () => {
    try {
      show(await embeddings.process());
    } catch (error) {
      toast.error(messageOf(error));
    }
  };
  const generateAll = async () => {
    try {
      await embeddings.generateAll();
    } catch (error) {
      toast.error(messageOf(error));
    }
  };

  if (!firstLoadDone || !state) {
    return (
      <main className="flex min-h-[60vh] items-center justify-center" aria-busy="true">
        <Loader2 className="h-8 w-8 animate-spin" aria-label="Chargement" />
      </main>
    );
  }
  const { stats, loading, processing } = state;
  const refreshButton = (
    <Button fit variant="outline" onClick={() => void loadStats()} disabled={loading}>
      <RefreshCw className={`h-4 w-4 ${loading ? "animate-spin" : ""}`} aria-hidden="true" />
      Actualiser
    </Button>
  );
  if (!stats) {
    // The first load failed (its toast said why): the user can try again from here.
    return (
      <main className="mx-auto max-w-6xl space-y-6 p-6">
        <Header />
        {refreshButton}
      </main>
    );
  }
  const nothingMissing = stats.notesWithoutEmbeddings === 0 && stats.tasksWithoutEmbeddings === 0;
  const processingLabel = (
    <>
      <Spinner />
      Traitement...
    </>
  );

  return (
    <main className="mx-auto max-w-6xl space-y-6 p-6">
      <Header />
      <EmbeddingCards stats={stats} />
      <PanelCard title="Actions" description="Gérer la génération des embeddings">
        <div className="flex flex-wrap gap-2">
          {refreshButton}
          <Button fit variant="outline" onClick={() => void queueAll()} disabled={loading || processing || queueing}>
            <ListPlus className="h-4 w-4" aria-hidden="true" />
            Ajouter à la file
          </Button>
          <Button fit onClick={() => void processBatch()} disabled={loading || processing || stats.pendingQueue === 0}>
            {processing ? processingLabel : (
              <>
                <Play className="h-4 w-4" aria-hidden="true" />
                Traiter 10 éléments
              </>
            )}
          </Button>
          <Button fit onClick={() => void generateAll()} disabled={loading || processing || nothingMissing}>
            {processing ? processingLabel : (
              <>
                <Zap className="h-4 w-4" aria-hidden="true" />
                Tout générer
              </>
            )}
          </Button>
        </div>
        <p className="text-sm text-muted-foreground">
          Note: La génération complète peut prendre plusieurs minutes selon le nombre d'éléments.
        </p>
      </PanelCard>
    </main>
  );
}
