import type { HTMLAttributes, ReactNode } from "react";

export function Card({ className = "", ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div className={`w-full max-w-md border bg-card text-card-foreground shadow-sm ${className}`} {...rest} />;
}

export function CardHeader({ title, description, icon }: { title: ReactNode; description?: ReactNode; icon?: ReactNode }) {
  return (
    <div className="space-y-1.5 p-6 text-center">
      {icon ? <div className="mb-2 flex justify-center">{icon}</div> : null}
      <h1 className="text-2xl font-semibold">{title}</h1>
      {description ? <p className="text-sm text-muted-foreground">{description}</p> : null}
    </div>
  );
}

export function CardContent({ className = "", ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div className={`space-y-4 p-6 pt-0 ${className}`} {...rest} />;
}

/** The page around a centred card. */
/** The banner of the pages outside the signed-in layout: the product's name, back to the home page. */
export function BrandBanner() {
  return (
    <header className="flex h-14 items-center px-4">
      <a href="/" className="text-lg font-bold">
        Brindle
      </a>
    </header>
  );
}

/** A page with one panel in the middle, under the brand's banner. */
export function CenteredPage({ children }: { children: ReactNode }) {
  return (
    <>
      <BrandBanner />
      <main className="flex min-h-[calc(100vh-3.5rem)] items-center justify-center p-4">{children}</main>
    </>
  );
}

/** A titled panel of a page: a heading, a line that says what it holds, then its content. */
export function PanelCard({ title, description, children }: { title: string; description: string; children: ReactNode }) {
  return (
    <section aria-label={title} className="space-y-4 border bg-card p-6 text-card-foreground shadow-sm">
      <div className="space-y-1">
        <h2 className="text-lg font-semibold">{title}</h2>
        <p className="text-sm text-muted-foreground">{description}</p>
      </div>
      {children}
    </section>
  );
}
