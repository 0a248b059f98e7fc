// The user's picture from Gravatar, addressed by the MD5 digest of the trimmed, lower-cased e-mail;
// a user icon in a tinted circle when the image cannot be loaded.
import { User } from "lucide-react";
import SparkMD5 from "spark-md5";
import { useState } from "react";

export function gravatarUrl(email: string, size: number): string {
  const digest = SparkMD5.hash(email.trim().toLowerCase());
  return `https://www.gravatar.com/avatar/${digest}?s=${size}&d=identicon`;
}

export function UserIcon({ size }: { size: number }) {
  return (
    <span
      className="inline-flex shrink-0 items-center justify-center rounded-full bg-primary/15 text-primary"
      style={{ width: size, height: size }}
      data-testid="avatar-fallback"
    >
      <User style={{ width: size / 2, height: size / 2 }} aria-hidden="true" />
    </span>
  );
}

export function Avatar({ email, size }: { email: string; size: number }) {
  const [failed, setFailed] = useState(false);
  if (failed) return <UserIcon size={size} />;
  return (
    <img
      src={gravatarUrl(email, size)}
      alt=""
      width={size}
      height={size}
      loading="lazy"
      className="shrink-0 rounded-full"
      onError={() => setFailed(true)}
    />
  );
}
