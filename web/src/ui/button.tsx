import type { ButtonHTMLAttributes } from "react";

const variants = {
  default: "bg-foreground text-background hover:opacity-90",
  outline: "border bg-background hover:bg-accent",
  ghost: "hover:bg-accent",
} as const;

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: keyof typeof variants;
  /** As wide as its label rather than as wide as its container (dialog footers, toolbars). */
  fit?: boolean;
}

export function Button({ variant = "default", fit = false, className = "", type = "button", ...rest }: ButtonProps) {
  return (
    <button
      type={type}
      className={`inline-flex h-9 ${fit ? "w-auto" : "w-full"} items-center justify-center gap-2 px-4 text-sm font-medium disabled:pointer-events-none disabled:opacity-50 ${variants[variant]} ${className}`}
      {...rest}
    />
  );
}
