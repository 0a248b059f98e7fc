// The landing page's middle sections: the demo video, the features in three tabs, the downloads.
import { Apple, Download } from "lucide-react";
import { useState } from "react";

export function DemoSection() {
  return (
    <section aria-labelledby="demo-title" className="mx-auto max-w-5xl px-4 py-16 text-center">
      <h2 id="demo-title" className="text-3xl font-bold tracking-tight">
        Une interface pensée pour vous
      </h2>
      <p className="mt-3 text-muted-foreground">
        Découvrez Brindle en action : Dashboard, Notes, Kanban, Calendrier et plus encore.
      </p>
      <video
        className="mt-8 w-full border shadow-lg"
        src="/assets/demo/Brindle.mp4"
        autoPlay
        muted
        loop
        playsInline
        controls
      />
    </section>
  );
}

const tabs = [
  {
    label: "Fonctionnalités Clés",
    cards: [
      ["Génération IA", "Créez des tâches, sous-tâches et suggestions de prompts."],
      ["Auto-complétion", "Suggestions contextuelles en temps réel pour vos notes."],
      ["Organisation", "Dossiers imbriqués et glisser-déposer."],
      ["Templates", "5 templates professionnels pour démarrer rapidement."],
      ["Mode Hors-ligne", "Accès et modification sans connexion internet."],
      ["Profil Complet", "Avatar, thèmes, et export de données."],
    ],
  },
  {
    label: "Avantages",
    cards: [
      ["Rapidité", "Interface ultra-réactive et suggestions IA en moins de 500ms."],
      ["Sécurité Maximale", "Chiffrement AES-256 de vos notes, tâches et clés API. Vos données sont privées."],
      ["Multi-plateforme", "PWA installable et synchronisation automatique."],
      ["IA Intelligente", "Cache intelligent et compression des prompts pour optimiser les coûts."],
    ],
  },
  {
    label: "Cas d'Usage",
    cards: [
      ["Gestion de Projet", "Décomposez un projet en tâches et sous-tâches, puis suivez leur avancement."],
      [
        "Prise de Notes en Réunion",
        'Utilisez le template "Réunion" et laissez l\'IA vous suggérer des actions à entreprendre.',
      ],
      ["Brainstorming", "Capturez rapidement vos idées et organisez-les dans des dossiers."],
      ["Développement Logiciel", 'Utilisez le template "Dev" pour planifier vos sprints et suivre les bugs.'],
    ],
  },
] as const;

export function FeaturesSection() {
  const [active, setActive] = useState(0);
  return (
    <section aria-labelledby="features-title" className="mx-auto max-w-6xl px-4 py-16">
      <div className="text-center">
        <h2 id="features-title" className="text-3xl font-bold tracking-tight">
          Tout ce dont vous avez besoin, au même endroit
        </h2>
        <p className="mt-3 text-muted-foreground">Découvrez comment Brindle peut transformer votre productivité.</p>
      </div>
      <div role="tablist" aria-label="Fonctionnalités" className="mx-auto mt-8 flex w-fit flex-wrap justify-center border">
        {tabs.map((tab, index) => (
          <button
            key={tab.label}
            type="button"
            role="tab"
            id={`features-tab-${index}`}
            aria-selected={active === index}
            aria-controls={`features-panel-${index}`}
            onClick={() => setActive(index)}
            className={`px-4 py-2 text-sm ${active === index ? "bg-foreground text-background" : "hover:bg-accent"}`}
          >
            {tab.label}
          </button>
        ))}
      </div>
      <div
        role="tabpanel"
        id={`features-panel-${active}`}
        aria-labelledby={`features-tab-${active}`}
        className="mt-8 grid gap-4 sm:grid-cols-2 lg:grid-cols-3"
      >
        {(tabs[active] ?? tabs[0]).cards.map(([title, text]) => (
          <article key={title} className="border p-5">
            <h3 className="font-semibold">{title}</h3>
            <p className="mt-2 text-sm text-muted-foreground">{text}</p>
          </article>
        ))}
      </div>
    </section>
  );
}

interface DownloadLink {
  label: string;
  file: string;
}

const platforms: { name: string; logo: string; subtitle: string; links: DownloadLink[] }[] = [
  {
    name: "macOS",
    logo: "/assets/apple-logo.svg",
    subtitle: "Pour Mac Silicon et Intel",
    links: [
      { label: "Télécharger (.app)", file: "/downloads/Brindle.app.tar.gz" },
      { label: "Télécharger (.dmg)", file: "/downloads/Brindle.dmg" },
    ],
  },
  {
    name: "Windows",
    logo: "/assets/windows-logo.svg",
    subtitle: "Windows 10 et 11 (64-bit)",
    links: [{ label: "Télécharger (.exe)", file: "/downloads/Brindle_x64_en-US.exe" }],
  },
  {
    name: "Linux",
    logo: "/assets/linux-logo.svg",
    subtitle: "Debian, Ubuntu, Fedora",
    links: [
      { label: "Télécharger (.deb)", file: "/downloads/brindle_amd64.deb" },
      { label: "Télécharger (.AppImage)", file: "/downloads/brindle.AppImage" },
    ],
  },
];

export function DownloadsSection() {
  return (
    <section aria-labelledby="downloads-title" className="mx-auto max-w-6xl px-4 py-16">
      <div className="text-center">
        <h2 id="downloads-title" className="text-3xl font-bold tracking-tight">
          Télécharger Brindle
        </h2>
        <p className="mt-3 text-muted-foreground">
          Disponible sur tous vos appareils. Accédez à vos notes hors-ligne, partout.
        </p>
      </div>
      <aside className="mx-auto mt-8 max-w-3xl border p-4 text-sm" aria-label="Installation sûre">
        <p className="flex items-center gap-2 font-semibold">
          <Apple className="h-4 w-4" aria-hidden="true" />
          Note importante pour macOS :
        </p>
        <p className="mt-2 text-muted-foreground">
          Chaque version de Brindle est signée : vérifiez un téléchargement avec la commande{" "}
          <code className="bg-muted px-1">minisign -Vm &lt;fichier&gt; -P &lt;clé publique de Brindle&gt;</code> avant
          de l'ouvrir. Si macOS indique que l'application est endommagée ou ne peut pas être vérifiée, ne contournez
          pas cet avertissement : supprimez le fichier et téléchargez-le à nouveau depuis cette page. Sous Linux, le
          paquet .deb s'installe avec le gestionnaire de paquets de votre système, et l'application se met ensuite à
          jour d'elle-même avec des versions signées.
        </p>
      </aside>
      <div className="mt-8 grid gap-4 md:grid-cols-3">
        {platforms.map((p) => (
          <article key={p.name} className="flex flex-col items-center border p-6 text-center">
            <img src={p.logo} alt={`Logo ${p.name}`} className="h-12 w-12" />
            <h3 className="mt-4 text-lg font-semibold">{p.name}</h3>
            <p className="text-sm text-muted-foreground">{p.subtitle}</p>
            <div className="mt-4 flex w-full flex-col gap-2">
              {p.links.map((link) => (
                <a
                  key={link.file}
                  href={link.file}
                  download
                  className="inline-flex items-center justify-center gap-2 border px-4 py-2 text-sm hover:bg-accent"
                >
                  <Download className="h-4 w-4" aria-hidden="true" />
                  {link.label}
                </a>
              ))}
            </div>
          </article>
        ))}
      </div>
    </section>
  );
}
