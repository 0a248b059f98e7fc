// The offline page, shown by the service worker when a page cannot be loaded.
import { WifiOff } from "lucide-react";

import { BrandBanner } from "@/ui/card";

export function OfflinePage() {
  return (
    <>
    <BrandBanner />
    <main className="flex min-h-[calc(100vh-3.5rem)] items-center justify-center p-4">
      <div className="w-full max-w-md text-center">
        <div className="mx-auto flex h-20 w-20 items-center justify-center rounded-full bg-muted">
          <WifiOff className="h-10 w-10 text-muted-foreground" aria-hidden="true" />
        </div>
        <h1 className="mt-6 text-2xl font-bold">Vous êtes hors ligne</h1>
        <p className="mt-3 text-muted-foreground">
          Il semble que vous n'ayez pas de connexion Internet. Brindle fonctionne hors ligne, mais certaines
          fonctionnalités peuvent être limitées.
        </p>
        <p className="mt-6 text-left font-medium">Vous pouvez toujours :</p>
        <ul className="mt-2 list-disc pl-6 text-left text-sm">
          <li>Créer et modifier des tâches</li>
          <li>Créer et modifier des notes</li>
          <li>Accéder à vos données locales</li>
        </ul>
        <a href="/" className="mt-8 block w-full bg-foreground px-4 py-2.5 text-background hover:opacity-90">
          Retour à l'accueil
        </a>
        <p className="mt-4 text-xs text-muted-foreground">
          Vos modifications restent sur cet appareil et seront envoyées lorsque vous appuierez sur « Sync ».
        </p>
      </div>
    </main>
    </>
  );
}
