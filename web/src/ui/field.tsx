import type { InputHTMLAttributes, ReactNode } from "react";

export interface FieldProps extends InputHTMLAttributes<HTMLInputElement> {
  id: string;
  label: string;
  hint?: ReactNode;
  /** A small control drawn inside the field, at its right end (a show-password eye). */
  trailing?: ReactNode;
}

/** A labelled text input with an optional hint below it. */
export function Field({ id, label, hint, trailing, className = "", ...rest }: FieldProps) {
  const input = (
    <input
      id={id}
      name={id}
      className={`flex h-9 w-full border border-input bg-background px-3 py-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50 ${trailing ? "pr-10" : ""} ${className}`}
      {...rest}
    />
  );
  return (
    <div className="space-y-2">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      {trailing ? (
        <div className="relative">
          {input}
          <div className="absolute inset-y-0 right-0 flex items-center pr-2">{trailing}</div>
        </div>
      ) : (
        input
      )}
      {hint ? <p className="text-xs text-muted-foreground">{hint}</p> : null}
    </div>
  );
}
