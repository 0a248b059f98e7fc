import { Sparkles } from "lucide-react";

function TopBar() {
  return (
    <header className="fixed inset-x-0 top-0 z-50 border-b bg-background/80 backdrop-blur">
      <div className="mx-auto flex h-14 max-w-6xl items-center justify-between px-4">
        <a href="/" className="flex items-center gap-2 font-semibold">
          <Sparkles className="h-5 w-5" aria-hidden="true" />
          <span>Brindle</span>
        </a>
        <nav className="flex items-center gap-2">
          <a href="/login" className="px-3 py-1.5 text-sm hover:bg-accent">
            Connexion
          </a>
          <a href="/signup" className="bg-foreground px-3 py-1.5 text-sm text-background hover:opacity-90">
            Commencer
          </a>
        </nav>
      </div>
    </header>
  );
}

function Hero() {
  return (
    <section className="mx-auto flex max-w-4xl flex-col items-center px-4 pb-20 pt-32 text-center">
      <span className="mb-6 inline-flex items-center gap-1 border px-3 py-1 text-xs text-muted-foreground">
        <Sparkles className="h-3 w-3" aria-hidden="true" />
        Propulsé par l'IA
      </span>
      <h1 className="text-4xl font-bold tracking-tight sm:text-6xl">
        Votre assistant de
        <br />
        <em className="not-italic text-primary">productivité intelligent</em>
      </h1>
      <p className="mt-6 max-w-2xl text-muted-foreground">
        Brindle combine gestion des tâches par dossiers, prise de notes intelligente avec templates,
        auto-complétion IA et génération automatique de sous-tâches pour transformer vos idées en actions
        concrètes.
      </p>
      <div className="mt-8 flex flex-wrap justify-center gap-3">
        <a href="/signup" className="bg-foreground px-5 py-2.5 text-background hover:opacity-90">
          Commencer gratuitement
        </a>
        <a href="/login" className="border px-5 py-2.5 hover:bg-accent">
          Se connecter
        </a>
      </div>
    </section>
  );
}

export function LandingPage() {
  return (
    <div className="min-h-screen">
      <TopBar />
      <main>
        <Hero />
      </main>
    </div>
  );
}
