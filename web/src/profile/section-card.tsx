// One card of the profile page: its title, an optional line under it, then its content.
import type { ReactNode } from "react";

export function SectionCard({
  id,
  title,
  description,
  icon,
  children,
  tone,
}: {
  id?: string;
  title: ReactNode;
  description?: ReactNode;
  icon?: ReactNode;
  children: ReactNode;
  tone?: "danger";
}) {
  return (
    <section
      id={id}
      className={`space-y-4 border bg-card p-6 text-card-foreground shadow-sm ${tone === "danger" ? "border-destructive" : ""}`}
    >
      <div className="space-y-1">
        <h2 className={`flex items-center gap-2 text-lg font-semibold ${tone === "danger" ? "text-destructive" : ""}`}>
          {icon}
          {title}
        </h2>
        {description ? <p className="text-sm text-muted-foreground">{description}</p> : null}
      </div>
      {children}
    </section>
  );
}

/** A labelled check box. */
export function CheckBox({
  id,
  label,
  checked,
  onChange,
}: {
  id: string;
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <label htmlFor={id} className="flex items-center gap-2 text-sm">
      <input id={id} type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} className="h-4 w-4" />
      {label}
    </label>
  );
}
