import type { HTMLAttributes } from "react";

const tones = {
  error: "border-red-300 bg-red-50 text-red-700 dark:border-red-900 dark:bg-red-950 dark:text-red-300",
  success: "border-green-300 bg-green-50 text-green-700 dark:border-green-900 dark:bg-green-950 dark:text-green-300",
  warning: "border-yellow-300 bg-yellow-50 text-yellow-800 dark:border-yellow-900 dark:bg-yellow-950 dark:text-yellow-200",
  muted: "border-transparent bg-muted text-muted-foreground",
} as const;

export interface NoticeProps extends HTMLAttributes<HTMLDivElement> {
  tone: keyof typeof tones;
}

/** A coloured box of text: form errors, confirmations, warnings. */
export function Notice({ tone, className = "", ...rest }: NoticeProps) {
  return (
    <div
      role={tone === "error" ? "alert" : "status"}
      data-tone={tone}
      className={`border p-3 text-sm ${tones[tone]} ${className}`}
      {...rest}
    />
  );
}
