// The frame of one dashboard card: a title with its icon, a line saying what it counts, content.
import type { HTMLAttributes, ReactNode } from "react";

export function DashCard({
  title,
  description,
  icon,
  className = "",
  children,
  ...rest
}: { title: string; description: string; icon?: ReactNode; children: ReactNode } & HTMLAttributes<HTMLElement>) {
  return (
    <section aria-label={title} className={`space-y-3 border bg-card p-5 text-card-foreground shadow-sm ${className}`} {...rest}>
      <div className="flex items-start justify-between gap-2">
        <div>
          <h2 className="font-semibold">{title}</h2>
          <p className="text-sm text-muted-foreground">{description}</p>
        </div>
        {icon}
      </div>
      {children}
    </section>
  );
}

export function Bar({ percent, className }: { percent: number; className: string }) {
  return (
    <div className="h-2 w-full overflow-hidden rounded-full bg-muted">
      <div className={`h-full ${className}`} style={{ width: `${Math.min(100, Math.max(0, percent))}%` }} />
    </div>
  );
}
